// inspector.h -- the window's inspector: one row per attribute of the class, built from its
// metadata (the same as `zelk inspect` shows), grouped by task (see inspector_layout.h):
// enumerations as drop-downs, on/off as switches, colours as colour buttons, everything else
// (numbers, lists) as an entry with its unit and the clamps the class declares. A typed value
// is checked as --set checks it and refused there, with the reason, when the attribute cannot
// take it; an edit goes through the host's attribute setter (as --set), then every row shows
// the values as the object left them. Main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zelk::live {

class inspector {
public:
    // set(name, values) applies an edit; it returns false when the object refused it.
    using setter = std::function<bool(const std::string& name, const zelk::atom_list& values)>;

    inspector(void* object, const zelk::class_info& cls, setter set);
    inspector(const inspector&) = delete;
    inspector& operator=(const inspector&) = delete;

    // The panel (owned by whatever it is added to).
    GtkWidget* widget() const { return panel_; }
    // Shows every attribute as the object has it now.
    void refresh();
    // Sets a drop-down's attribute to its next value (after the last, the first), as choosing
    // it would. false when `name` has no drop-down.
    bool choose_next(const std::string& name);

    struct row;
    // What the rows' widgets report (their C callbacks call these).
    void choose(row& r, size_t selected);
    void switched(row& r, bool on);
    void coloured(row& r, double red, double green, double blue, double alpha);
    void typed(row& r, const std::string& text);

private:
    void show(row& r, const zelk::atom_list& values);
    GtkWidget* make_widget(row& r, const zelk::attribute_info& attribute, const std::string& description);
    void add_row(GtkWidget* grid, int line, row* r, const zelk::attribute_info& attribute,
                 const std::string& description);
    void apply(row& r, const zelk::atom_list& values);
    // An entry's text: checked as --set checks it, then applied; refused with the reason.
    void apply_text(row& r, const std::string& text);
    void say(const std::string& text);

    void* object_;
    const zelk::class_info& cls_;
    setter set_;
    GtkWidget* message_ = nullptr; // why the last typed value was refused
    GtkWidget* panel_ = nullptr;
    std::vector<row*> rows_;  // owned by their widgets (freed with them)
    bool refreshing_ = false; // the widgets are being set from the object: not an edit
};

} // namespace zelk::live
