#include "zelk/live/inspector.h"

#include "zelk/cli/attribute_check.h"

#include <gtk/gtk.h>

namespace zelk::live {

enum class row_kind { choice, toggle, colour, text };

struct inspector::row {
    inspector* owner;
    std::string name;
    row_kind kind;
    GtkWidget* widget;
    bool by_name; // a choice set by its name ("enum") rather than its index ("enumindex")
    std::vector<std::string> names;
};

namespace {

using row = inspector::row;

// A row shows a symbol where a number belongs as 0.
double number_or_zero(const host_atom& atom) { return zelk::cli::number_of(atom).value_or(0); }

row_kind kind_of(const zelk::attribute_info& attribute, const std::string& style) {
    if (!zelk::cli::enum_names(attribute).empty()) return row_kind::choice;
    if (style == "onoff") return row_kind::toggle;
    if (style == "rgba" && attribute.max_count == 4) return row_kind::colour;
    return row_kind::text;
}

// The clamps the class declares, for the entry's tooltip ("from 1 to 100").
std::string clamp_text(const zelk::attribute_info& attribute) {
    std::string low = zelk::cli::meta_text(attribute, "min"), high = zelk::cli::meta_text(attribute, "max");
    if (low.empty() && high.empty()) return {};
    if (high.empty()) return "from " + low;
    if (low.empty()) return "up to " + high;
    return "from " + low + " to " + high;
}

} // namespace

inspector::inspector(void* object, const zelk::class_info& cls, setter set) : object_(object), set_(std::move(set)) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_start(grid, 8);
    gtk_widget_set_margin_end(grid, 8);
    gtk_widget_set_margin_top(grid, 8);
    gtk_widget_set_margin_bottom(grid, 8);
    int line = 0;
    for (const auto& attribute : cls.attributes) {
        std::string label = zelk::cli::meta_text(attribute, "label");
        std::string style = zelk::cli::meta_text(attribute, "style");
        auto* r = new row{this,    attribute.name,  kind_of(attribute, style),
                          nullptr, style == "enum", zelk::cli::enum_names(attribute)};
        switch (r->kind) {
        case row_kind::choice: {
            std::vector<const char*> strings;
            for (const auto& name : r->names) strings.push_back(name.c_str());
            strings.push_back(nullptr);
            r->widget = gtk_drop_down_new_from_strings(strings.data());
            g_signal_connect(r->widget, "notify::selected", G_CALLBACK(+[](GObject*, GParamSpec*, row* r) {
                                 auto selected =
                                     static_cast<size_t>(gtk_drop_down_get_selected(GTK_DROP_DOWN(r->widget)));
                                 if (selected >= r->names.size()) return;
                                 r->owner->apply(*r, {r->by_name ? zelk::symbol_atom(r->names[selected])
                                                                 : zelk::long_atom(static_cast<int64_t>(selected))});
                             }),
                             r);
            break;
        }
        case row_kind::toggle:
            r->widget = gtk_switch_new();
            gtk_widget_set_halign(r->widget, GTK_ALIGN_START);
            g_signal_connect(r->widget, "notify::active", G_CALLBACK(+[](GObject*, GParamSpec*, row* r) {
                                 r->owner->apply(
                                     *r, {zelk::long_atom(gtk_switch_get_active(GTK_SWITCH(r->widget)) ? 1 : 0)});
                             }),
                             r);
            break;
        case row_kind::colour:
            r->widget = gtk_color_button_new();
            gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(r->widget), TRUE);
            gtk_widget_set_halign(r->widget, GTK_ALIGN_START);
            g_signal_connect(r->widget, "color-set", G_CALLBACK(+[](GtkColorButton*, row* r) {
                                 GdkRGBA c;
                                 gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(r->widget), &c);
                                 r->owner->apply(*r, {zelk::float_atom(c.red), zelk::float_atom(c.green),
                                                      zelk::float_atom(c.blue), zelk::float_atom(c.alpha)});
                             }),
                             r);
            break;
        case row_kind::text: {
            r->widget = gtk_entry_new();
            std::string clamps = clamp_text(attribute);
            if (!clamps.empty()) gtk_widget_set_tooltip_text(r->widget, clamps.c_str());
            g_signal_connect(r->widget, "activate", G_CALLBACK(+[](GtkEntry*, row* r) {
                                 r->owner->apply(*r, zelk::parse_atoms(gtk_editable_get_text(GTK_EDITABLE(r->widget))));
                             }),
                             r);
            break;
        }
        }
        g_object_set_data_full(
            G_OBJECT(r->widget), "zelk-row", r, +[](gpointer r) { delete static_cast<row*>(r); });
        GtkWidget* caption = gtk_label_new(label.empty() ? attribute.name.c_str() : label.c_str());
        gtk_widget_set_tooltip_text(caption, attribute.name.c_str());
        gtk_label_set_xalign(GTK_LABEL(caption), 0);
        gtk_grid_attach(GTK_GRID(grid), caption, 0, line, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), r->widget, 1, line, 1, 1);
        gtk_widget_set_hexpand(r->widget, r->kind == row_kind::text || r->kind == row_kind::choice);
        rows_.push_back(r);
        ++line;
    }
    panel_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(panel_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(panel_), grid);
    refresh();
}

void inspector::apply(row& r, const zelk::atom_list& values) {
    if (refreshing_) return;
    set_(r.name, values);
    // Whether the object took the value, changed it or refused it, show what it holds now;
    // a setter may change other attributes too.
    refresh();
}

bool inspector::choose_next(const std::string& name) {
    for (row* r : rows_) {
        if (r->name != name || r->kind != row_kind::choice) continue;
        refresh(); // the object may have changed it since the row last showed it
        guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(r->widget));
        // A value outside the list (no selection) starts it over from the first.
        size_t next = selected < r->names.size() ? (selected + 1) % r->names.size() : 0;
        gtk_drop_down_set_selected(GTK_DROP_DOWN(r->widget), static_cast<guint>(next));
        return true;
    }
    return false;
}

void inspector::refresh() {
    refreshing_ = true;
    for (row* r : rows_) {
        std::optional<zelk::atom_list> values = zelk::attr_get(object_, r->name);
        if (!values) continue;
        switch (r->kind) {
        case row_kind::choice: {
            guint selected = GTK_INVALID_LIST_POSITION;
            if (!values->empty() && values->front().kind == HOST_ATOM_SYMBOL) {
                std::string name = zelk::atoms_to_string({values->front()});
                for (size_t i = 0; i < r->names.size(); ++i)
                    if (r->names[i] == name) selected = static_cast<guint>(i);
            } else if (!values->empty()) {
                auto index = static_cast<int64_t>(number_or_zero(values->front()));
                if (index >= 0 && index < static_cast<int64_t>(r->names.size())) selected = static_cast<guint>(index);
            }
            if (gtk_drop_down_get_selected(GTK_DROP_DOWN(r->widget)) != selected)
                gtk_drop_down_set_selected(GTK_DROP_DOWN(r->widget), selected);
            break;
        }
        case row_kind::toggle: {
            bool on = !values->empty() && number_or_zero(values->front()) != 0;
            if (gtk_switch_get_active(GTK_SWITCH(r->widget)) != on) gtk_switch_set_active(GTK_SWITCH(r->widget), on);
            break;
        }
        case row_kind::colour: {
            if (values->size() < 4) break;
            GdkRGBA c{
                static_cast<float>(number_or_zero((*values)[0])), static_cast<float>(number_or_zero((*values)[1])),
                static_cast<float>(number_or_zero((*values)[2])), static_cast<float>(number_or_zero((*values)[3]))};
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(r->widget), &c);
            break;
        }
        case row_kind::text: {
            std::string text = zelk::atoms_to_string(*values);
            if (text != gtk_editable_get_text(GTK_EDITABLE(r->widget)))
                gtk_editable_set_text(GTK_EDITABLE(r->widget), text.c_str());
            break;
        }
        }
    }
    refreshing_ = false;
}

} // namespace zelk::live
