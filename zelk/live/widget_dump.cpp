/*
 * Walks a widget tree depth first, each parent before its children, and writes a tab-separated
 * line for each widget that has non-empty text or a tooltip.
 */
#include "zelk/live/widget_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtk/gtk.h>
#include <string>

namespace zelk::live {
namespace {

// One field of a line: its separators would cut it.
std::string field(const char* text) {
    // Null becomes an empty column, so a line keeps both its tabs when only the text or only the
    // tooltip exists.
    std::string kept = text != nullptr ? text : "";
    std::replace_if(
        kept.begin(), kept.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    return kept;
}

void dump(GtkWidget* widget, std::ofstream& out) {
    const char* text = nullptr;
    if (GTK_IS_LABEL(widget))
        text = gtk_label_get_text(GTK_LABEL(widget));
    else if (GTK_IS_INSCRIPTION(widget))
        text = gtk_inscription_get_text(GTK_INSCRIPTION(widget));
    else if (GTK_IS_EDITABLE(widget))
        text = gtk_editable_get_text(GTK_EDITABLE(widget));
    const char* tooltip = gtk_widget_get_tooltip_text(widget);
    if ((text != nullptr && *text != 0) || tooltip != nullptr)
        out << G_OBJECT_TYPE_NAME(widget) << '\t' << field(text) << '\t' << field(tooltip) << '\n';
    // An entry's own text widget would say the same again.
    if (GTK_IS_EDITABLE(widget)) return;
    // In GTK 4 this also reaches the internal children of composite widgets, such as the label
    // inside a button.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        dump(child, out);
}

} // namespace

void dump_widgets_if_asked(GtkWidget* root) {
    const char* path = std::getenv("ZELK_LIVE_WIDGET_DUMP");
    // An empty value counts as unset.
    if (path == nullptr || *path == 0) return;
    std::ofstream out(path, std::ios::trunc);
    dump(root, out);
    // A failed open leaves the stream failed and the walk's writes do nothing, so one test
    // afterwards reports it.
    if (!out) std::fprintf(stderr, "zelk: cannot write the widget dump to '%s'\n", path);
}

} // namespace zelk::live
