// theme.cpp -- a dark theme made for scopes and meters.
//
// Roles are numbered; the numbers are the theme's "default colour" indices. The ones a scope
// uses: 37 the display background, 38 its grid, 39 a bright active trace, 41 the same trace dimmed.
#include "host_kit/theme.h"

#include "host_kit/atom_text.h"
#include "host_kit/console.h"

#include <cstring>
#include <string>
#include <vector>

namespace host_kit {

namespace {

// The name is both the key theme_color compares and the text host_theme_default_color_symbol
// interns, so renaming a row changes what both answer.
struct role {
    const char* name;
    host_color color;
};

// Index = position. The theme never changes while the host runs.
constexpr role roles[] = {
    {"active_automation", {0.90, 0.55, 0.20, 1.0}}, // 0
    {"assignment_text_bg", {0.18, 0.19, 0.21, 1.0}},
    {"contrast_frame", {0.05, 0.05, 0.06, 1.0}},
    {"control_bg", {0.16, 0.17, 0.19, 1.0}},
    {"control_fg", {0.82, 0.84, 0.86, 1.0}},
    {"control_fg_off", {0.55, 0.57, 0.60, 1.0}}, // 5
    {"control_fg_off_zombie", {0.38, 0.40, 0.42, 1.0}},
    {"control_fg_on", {0.40, 0.78, 0.95, 1.0}},
    {"control_fg_on_zombie", {0.30, 0.48, 0.56, 1.0}},
    {"control_fg_zombie", {0.50, 0.52, 0.55, 1.0}},
    {"control_fill_handle", {0.70, 0.72, 0.75, 1.0}}, // 10
    {"control_selection", {0.30, 0.45, 0.70, 1.0}},
    {"control_text_bg", {0.12, 0.13, 0.14, 1.0}},
    {"control_text_selection", {0.28, 0.42, 0.66, 1.0}},
    {"control_text_zombie", {0.45, 0.46, 0.48, 1.0}},
    {"control_zombie", {0.34, 0.35, 0.37, 1.0}}, // 15
    {"dial_fg", {0.40, 0.78, 0.95, 1.0}},
    {"dial_fg_zombie", {0.30, 0.48, 0.56, 1.0}},
    {"dial_needle", {0.90, 0.91, 0.92, 1.0}},
    {"dial_needle_zombie", {0.55, 0.56, 0.58, 1.0}},
    {"dial_triangle", {0.70, 0.72, 0.75, 1.0}}, // 20
    {"focus_frame", {0.45, 0.65, 0.95, 1.0}},
    {"freeze_color", {0.35, 0.75, 0.95, 1.0}},
    {"gain_reduction_line_color", {0.95, 0.60, 0.25, 1.0}},
    {"inactive_automation", {0.55, 0.45, 0.35, 1.0}},
    {"input_curve_color", {0.45, 0.80, 0.55, 1.0}}, // 25
    {"input_curve_outline_color", {0.30, 0.55, 0.38, 1.0}},
    {"key_assignment", {0.95, 0.55, 0.25, 1.0}},
    {"lcd_control_fg_alt", {0.95, 0.75, 0.35, 1.0}},
    {"lcd_frame", {0.22, 0.24, 0.26, 1.0}},
    {"led_bg", {0.10, 0.11, 0.12, 1.0}}, // 30
    {"macro_assigned", {0.55, 0.75, 0.40, 1.0}},
    {"macro_assignment", {0.40, 0.60, 0.30, 1.0}},
    {"macro_title", {0.80, 0.82, 0.85, 1.0}},
    {"meter_bg", {0.08, 0.09, 0.10, 1.0}},
    {"midi_assignment", {0.55, 0.45, 0.90, 1.0}}, // 35
    {"numbox_triangle", {0.70, 0.72, 0.75, 1.0}},
    {"lcd_bg", {0.07, 0.08, 0.09, 1.0}},                // 37 display background
    {"spectrum_grid_lines", {0.24, 0.27, 0.30, 1.0}},   // 38 grid
    {"lcd_control_fg", {0.36, 0.92, 0.62, 1.0}},        // 39 active trace
    {"output_curve_color", {0.95, 0.70, 0.35, 1.0}},    // 40
    {"lcd_control_fg_zombie", {0.25, 0.50, 0.38, 1.0}}, // 41 inactive trace
    {"output_curve_outline_color", {0.60, 0.45, 0.25, 1.0}},
    {"retro_display_scale_text", {0.60, 0.62, 0.65, 1.0}},
    {"selection", {0.30, 0.45, 0.70, 1.0}},
    {"spectrum_alternative_color", {0.95, 0.55, 0.35, 1.0}}, // 45
    {"spectrum_default_color", {0.40, 0.78, 0.95, 1.0}},
    {"surface_bg", {0.13, 0.14, 0.15, 1.0}},
    {"surface_frame", {0.20, 0.21, 0.23, 1.0}},
    {"threshold_line_color", {0.95, 0.80, 0.30, 1.0}},
    {"value_arc", {0.40, 0.78, 0.95, 1.0}}, // 50
    {"value_arc_zombie", {0.30, 0.48, 0.56, 1.0}},
    {"value_bar", {0.40, 0.78, 0.95, 1.0}},
};

constexpr int64_t role_count = static_cast<int64_t>(sizeof roles / sizeof roles[0]);
// Adding or dropping a row stops the build until this number changes too. A reordering goes
// unnoticed: with rows 37 and 38 swapped it would still compile, yet index 37 would give the grid
// colour.
static_assert(role_count == 53, "the theme has 53 roles");

// "r g b a" of every role, made once (the host hands out pointers to these texts).
const std::vector<std::string>& color_texts() {
    // Filled by the first call; a thread arriving meanwhile waits for the initialiser. The vector
    // is never deleted, so the c_str() pointers handed out hold even while static objects are
    // destroyed at exit.
    static const std::vector<std::string>* texts = [] {
        auto* v = new std::vector<std::string>;
        for (const role& r : roles) {
            host_atom a[4]{};
            host_atom_set_float(&a[0], r.color.red);
            host_atom_set_float(&a[1], r.color.green);
            host_atom_set_float(&a[2], r.color.blue);
            host_atom_set_float(&a[3], r.color.alpha);
            // Growth may move earlier strings, which does no harm here: no pointer to them leaves
            // before the lambda returns, and nothing is added afterwards. Pushing in table order
            // makes text 37 belong to role 37.
            v->push_back(format_atoms(a, 4, false));
        }
        return v;
    }();
    return *texts;
}

} // namespace

// Walks the table comparing text, not symbol addresses, so case and spelling must match exactly.
// On a miss `out` keeps its old value; a null `out` just asks whether the role exists.
bool theme_color(const host_symbol* role_name, host_color* out) {
    if (role_name == nullptr) return false;
    for (const role& r : roles) {
        if (std::strcmp(r.name, role_name->name) == 0) {
            if (out != nullptr) *out = r.color;
            return true;
        }
    }
    return false;
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

// Valid indices run from 0 to 52; -1 or 53 gets an empty string, never null. The check must
// precede the cast, which would turn -1 into a huge position.
const char* host_theme_default_color_text(int64_t index) {
    if (index < 0 || index >= role_count) return "";
    return color_texts()[static_cast<size_t>(index)].c_str();
}

// Repeated calls for one index give the same symbol, since interning finds the existing record.
// The answer can be null when there is no memory for a new name.
host_symbol* host_theme_default_color_symbol(int64_t index) {
    if (index < 0 || index >= role_count) return host_symbol_intern("");
    return host_symbol_intern(roles[index].name);
}

// Answers 0 when the colour was written, 1 otherwise. A null `color` fails without a console line;
// a null role name is refused by theme_color and shows in the error as empty quotes.
host_err host_object_theme_color_get(void* object, host_symbol* role_name, host_color* color) {
    if (color == nullptr) return 1;
    if (!theme_color(role_name, color)) {
        console_error(object, std::string("no theme colour \"") + (role_name != nullptr ? role_name->name : "") + "\"");
        return 1;
    }
    return 0;
}

} // extern "C"
