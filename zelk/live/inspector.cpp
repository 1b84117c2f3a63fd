/*
 * Builds the attribute panel from a class's metadata and keeps its widgets in step with one live
 * object. The constructor makes a row per attribute, fills a three-column grid (caption, widget,
 * unit) and ends with a refresh that loads the values. An edit goes from a GTK callback to choose,
 * switched, coloured or typed, then through apply to the setter, and a refresh reads the object
 * back into the rows. Setting a widget from code can raise the same signals as a user's edit, so
 * refresh raises refreshing_ and apply returns at once while it is set. Rows belong to their
 * widgets, and rows_ merely points at them.
 */
#include "zelk/live/inspector.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/live/inspector_layout.h"

#include <gtk/gtk.h>

namespace zelk::live {

// Decides which widget a row gets, which signal reports its edits and how show puts values into
// it.
enum class row_kind { choice, toggle, colour, text };

// The C callbacks receive a row's address as their user data, so a row must not move; that is why
// rows are allocated singly and rows_ holds pointers. The constructor fills the fields by
// position, so their order here matters.
struct inspector::row {
    inspector* owner;
    std::string name;
    row_kind kind;
    // Null until add_row has made the widget. The callbacks read it back from here instead of
    // using the sender they are passed.
    GtkWidget* widget;
    bool by_name; // a choice set by its name ("enum") rather than its index ("enumindex")
    // Choice rows: the drop-down's entries in order, so a position in the list is also the index
    // into this vector.
    std::vector<std::string> names;
};

namespace {

using row = inspector::row;

// A row shows a symbol where a number belongs as 0.
double number_or_zero(const host_atom& atom) { return zelk::cli::number_of(atom).value_or(0); }

// The order of the tests matters: an attribute with enumeration names becomes a drop-down whatever
// its style says. An "rgba" attribute that does not hold exactly four values falls through to a
// text entry, since coloured sends four.
row_kind kind_of(const zelk::attribute_info& attribute, const std::string& style) {
    if (!zelk::cli::enum_names(attribute).empty()) return row_kind::choice;
    if (style == "onoff") return row_kind::toggle;
    if (style == "rgba" && attribute.max_count == 4) return row_kind::colour;
    return row_kind::text;
}

// The clamps the class declares, for the entry's tooltip ("from 1 to 100").
std::string clamp_text(const zelk::attribute_info& attribute) {
    // Parsing the metadata and writing it back gives the clamps the same number format as the
    // values in the entry. An absent clamp comes out as empty text, which the tests below rely on.
    auto shown = [&](const char* meta) {
        return values_text(zelk::parse_atoms(zelk::cli::meta_text(attribute, meta)));
    };
    std::string low = shown("min"), high = shown("max");
    if (low.empty() && high.empty()) return {};
    if (high.empty()) return "from " + low;
    if (low.empty()) return "up to " + high;
    return "from " + low + " to " + high;
}

GtkWidget* make_choice(row* r) {
    std::vector<const char*> strings;
    for (const auto& name : r->names) strings.push_back(name.c_str());
    // GTK takes the list of strings up to a null pointer, and copies them, so the local vector may
    // go away afterwards.
    strings.push_back(nullptr);
    GtkWidget* widget = gtk_drop_down_new_from_strings(strings.data());
    g_signal_connect(widget, "notify::selected", G_CALLBACK(+[](GObject*, GParamSpec*, row* r) {
                         auto selected = static_cast<size_t>(gtk_drop_down_get_selected(GTK_DROP_DOWN(r->widget)));
                         // With nothing selected GTK reports GTK_INVALID_LIST_POSITION, the
                         // largest guint. It is past the end of names, so clearing the selection
                         // in show is not taken for an edit.
                         if (selected >= r->names.size()) return;
                         r->owner->choose(*r, selected);
                     }),
                     r);
    return widget;
}

GtkWidget* make_toggle(row* r) {
    GtkWidget* widget = gtk_switch_new();
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    // The signal is a property notification, so it fires for gtk_switch_set_active in show as well
    // as for a click; apply tells the two apart by refreshing_.
    g_signal_connect(widget, "notify::active", G_CALLBACK(+[](GObject*, GParamSpec*, row* r) {
                         r->owner->switched(*r, gtk_switch_get_active(GTK_SWITCH(r->widget)));
                     }),
                     r);
    return widget;
}

GtkWidget* make_colour(row* r) {
    GtkWidget* widget = gtk_color_button_new();
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(widget), TRUE);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    // "color-set" reports a colour the user picked and is not emitted by
    // gtk_color_chooser_set_rgba, so show can set the button without causing an edit.
    g_signal_connect(widget, "color-set", G_CALLBACK(+[](GtkColorButton*, row* r) {
                         GdkRGBA c;
                         gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(r->widget), &c);
                         r->owner->coloured(*r, c.red, c.green, c.blue, c.alpha);
                     }),
                     r);
    return widget;
}

GtkWidget* make_entry(row* r, const zelk::attribute_info& attribute, const std::string& description) {
    GtkWidget* widget = gtk_entry_new();
    std::string clamps = clamp_text(attribute);
    std::string tip = description;
    // With both parts present the clamps go on a second line, as in "Line width", newline, "from 1
    // to 100"; with one part there is no stray line break.
    if (!clamps.empty()) tip += (tip.empty() ? "" : "\n") + clamps;
    if (!tip.empty()) gtk_widget_set_tooltip_text(widget, tip.c_str());
    // "activate" comes with the Enter key, so half-typed text is not checked or sent to the
    // object.
    g_signal_connect(
        widget, "activate",
        G_CALLBACK(+[](GtkEntry*, row* r) { r->owner->typed(*r, gtk_editable_get_text(GTK_EDITABLE(r->widget))); }), r);
    return widget;
}

GtkWidget* group_heading(attribute_group group) {
    GtkWidget* heading = gtk_label_new(nullptr);
    // The title goes into the markup unescaped, so the texts of group_title must stay free of
    // characters such as & and <.
    std::string markup = std::string("<b>") + group_title(group) + "</b>";
    gtk_label_set_markup(GTK_LABEL(heading), markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_widget_set_margin_top(heading, 6);
    return heading;
}

} // namespace

// Keeps a reference to cls and the bare object pointer, so both must outlive the inspector. The
// rows also store this, and their callbacks use it, so the inspector has to be there for as long
// as the panel can report edits.
inspector::inspector(void* object, const zelk::class_info& cls, setter set)
    : object_(object), cls_(cls), set_(std::move(set)) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    for (auto* margin : {&gtk_widget_set_margin_start, &gtk_widget_set_margin_end, &gtk_widget_set_margin_top,
                         &gtk_widget_set_margin_bottom})
        (*margin)(grid, 8);
    const std::map<std::string, std::string> descriptions = attribute_descriptions();
    int line = 0;
    // Empty at first, so it differs from whatever group comes first and that group gets its
    // heading too. Because inspector_order sorts by group, one comparison with the previous row is
    // enough to give a group a single heading.
    std::optional<attribute_group> group;
    for (const zelk::attribute_info* attribute : inspector_order(cls)) {
        attribute_group now = place_of(*attribute).group;
        if (now != group) gtk_grid_attach(GTK_GRID(grid), group_heading(now), 0, line++, 3, 1);
        group = now;
        auto* r = new row{this,
                          attribute->name,
                          kind_of(*attribute, zelk::cli::meta_text(*attribute, "style")),
                          nullptr,
                          zelk::cli::meta_text(*attribute, "style") == "enum",
                          zelk::cli::enum_names(*attribute)};
        auto description = descriptions.find(attribute->name);
        add_row(grid, line++, r, *attribute, description != descriptions.end() ? description->second : "");
    }
    message_ = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(message_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message_), 0);
    gtk_widget_add_css_class(message_, "error");
    gtk_grid_attach(GTK_GRID(grid), message_, 0, line, 3, 1);
    panel_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(panel_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(panel_), grid);
    // Has to come last: it needs the finished rows, and it replaces the widgets' initial states
    // with the object's values without sending them to the setter.
    refresh();
}

GtkWidget* inspector::make_widget(row& r, const zelk::attribute_info& attribute, const std::string& description) {
    switch (r.kind) {
    case row_kind::choice:
        return make_choice(&r);
    case row_kind::toggle:
        return make_toggle(&r);
    case row_kind::colour:
        return make_colour(&r);
    case row_kind::text:
        return make_entry(&r, attribute, description);
    }
    return nullptr;
}

void inspector::add_row(GtkWidget* grid, int line, row* r, const zelk::attribute_info& attribute,
                        const std::string& description) {
    r->widget = make_widget(*r, attribute, description);
    // Ties the row's lifetime to its widget: GTK runs the deleter when the widget is finalized.
    // Nothing else may delete a row, and the pointers in rows_ are good for as long as the widgets
    // live.
    g_object_set_data_full(
        G_OBJECT(r->widget), "zelk-row", r, +[](gpointer r) { delete static_cast<row*>(r); });
    std::string label = zelk::cli::meta_text(attribute, "label");
    GtkWidget* caption = gtk_label_new(label.empty() ? attribute.name.c_str() : label.c_str());
    std::string tip = attribute.name + (description.empty() ? "" : ": " + description);
    gtk_widget_set_tooltip_text(caption, tip.c_str());
    // A text entry already has a tooltip from make_entry that adds the clamps; setting the
    // description here would overwrite it.
    if (r->kind != row_kind::text && !description.empty()) gtk_widget_set_tooltip_text(r->widget, description.c_str());
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    gtk_grid_attach(GTK_GRID(grid), caption, 0, line, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), r->widget, 1, line, 1, 1);
    gtk_widget_set_hexpand(r->widget, r->kind == row_kind::text || r->kind == row_kind::choice);
    if (std::string unit = place_of(attribute).unit; !unit.empty()) {
        GtkWidget* unit_label = gtk_label_new(unit.c_str());
        gtk_label_set_xalign(GTK_LABEL(unit_label), 0);
        gtk_grid_attach(GTK_GRID(grid), unit_label, 2, line, 1, 1);
    }
    rows_.push_back(r);
}

// Expects selected to be below names.size(), which the callback in make_choice has checked. For
// names "off" and "line", position 1 is sent as the symbol "line" when by_name is set and as the
// number 1 otherwise.
void inspector::choose(row& r, size_t selected) {
    apply(r, {r.by_name ? zelk::symbol_atom(r.names[selected]) : zelk::long_atom(static_cast<int64_t>(selected))});
}

void inspector::switched(row& r, bool on) { apply(r, {zelk::long_atom(on ? 1 : 0)}); }

void inspector::coloured(row& r, double red, double green, double blue, double alpha) {
    apply(r, {zelk::float_atom(red), zelk::float_atom(green), zelk::float_atom(blue), zelk::float_atom(alpha)});
}

void inspector::typed(row& r, const std::string& text) {
    if (refreshing_) return;
    zelk::atom_list values = zelk::parse_atoms(text);
    // The check comes before apply, so a refused value does not reach the object and no refresh
    // overwrites the entry. The refused text stays until a later refresh shows the object's value
    // again.
    try {
        zelk::cli::check_setting(cls_, {r.name, values});
    } catch (const zelk::cli::usage_error& refused) {
        say(refused.what());
        return; // the entry keeps what was typed, to be mended
    }
    apply(r, values);
}

void inspector::say(const std::string& text) { gtk_label_set_text(GTK_LABEL(message_), text.c_str()); }

// The path shared by the four kinds of edit. Clearing the message first means an old refusal does
// not stay beside a newer, accepted edit.
void inspector::apply(row& r, const zelk::atom_list& values) {
    if (refreshing_) return;
    say("");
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
        // Changing the selection raises "notify::selected", which runs choose and apply, so there
        // is no call to the setter here. With three names the positions go 0, 1, 2 and back to 0.
        gtk_drop_down_set_selected(GTK_DROP_DOWN(r->widget), static_cast<guint>(next));
        return true;
    }
    return false;
}

// Puts values into one widget. Meant to be called by refresh, with refreshing_ set, since the
// changes to drop-downs and switches come back as signals.
void inspector::show(row& r, const zelk::atom_list& values) {
    switch (r.kind) {
    case row_kind::choice: {
        // Stays in force for an empty list, an unknown symbol or an index outside the names, so
        // the drop-down shows no choice instead of a wrong one. With three names, index 2 is
        // selected and 3 is not.
        guint selected = GTK_INVALID_LIST_POSITION;
        if (!values.empty() && values.front().kind == HOST_ATOM_SYMBOL) {
            std::string name = zelk::atoms_to_string({values.front()});
            for (size_t i = 0; i < r.names.size(); ++i)
                if (r.names[i] == name) selected = static_cast<guint>(i);
        } else if (!values.empty()) {
            auto index = static_cast<int64_t>(number_or_zero(values.front()));
            if (index >= 0 && index < static_cast<int64_t>(r.names.size())) selected = static_cast<guint>(index);
        }
        if (gtk_drop_down_get_selected(GTK_DROP_DOWN(r.widget)) != selected)
            gtk_drop_down_set_selected(GTK_DROP_DOWN(r.widget), selected);
        break;
    }
    case row_kind::toggle: {
        bool on = !values.empty() && number_or_zero(values.front()) != 0;
        if (gtk_switch_get_active(GTK_SWITCH(r.widget)) != on) gtk_switch_set_active(GTK_SWITCH(r.widget), on);
        break;
    }
    case row_kind::colour: {
        // A list too short to be a colour leaves the button as it was.
        if (values.size() < 4) break;
        GdkRGBA c{static_cast<float>(number_or_zero(values[0])), static_cast<float>(number_or_zero(values[1])),
                  static_cast<float>(number_or_zero(values[2])), static_cast<float>(number_or_zero(values[3]))};
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(r.widget), &c);
        break;
    }
    case row_kind::text: {
        std::string text = values_text(values);
        // Writing only when the text differs leaves the cursor and selection alone in an entry
        // that is already right.
        if (text != gtk_editable_get_text(GTK_EDITABLE(r.widget)))
            gtk_editable_set_text(GTK_EDITABLE(r.widget), text.c_str());
        break;
    }
    }
}

void inspector::refresh() {
    refreshing_ = true;
    for (row* r : rows_) {
        // When attr_get gives no value the row keeps what it last showed.
        if (std::optional<zelk::atom_list> values = zelk::attr_get(object_, r->name)) show(*r, *values);
    }
    refreshing_ = false;
}

} // namespace zelk::live
