// The registered class as an inspector lists it, and a new box's settings.

#include "tests/scope/scope_host.h"

#include <algorithm>
#include <string>
#include <vector>

namespace scope_test {
namespace {

using ClassTest = ScopeTest;

// Returns a pointer into info.attributes, so it holds only as long as the caller's class_info
// does; the tests keep theirs in a local. Names must match exactly, and nullptr means no attribute
// has that name.
const zelk::attribute_info* find_attribute(const zelk::class_info& info, const std::string& name) {
    for (const auto& a : info.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// An atom that holds no symbol becomes "", so the result keeps the length of the input and a wrong
// atom shows up as a mismatch instead of a null dereference.
std::vector<std::string> texts(const zelk::atom_list& atoms) {
    std::vector<std::string> out;
    for (const host_atom& a : atoms) {
        host_symbol* s = host_atom_get_symbol(&a);
        out.push_back(s != nullptr ? s->name : "");
    }
    return out;
}

// Everything is read as a double, so long and float64 attributes can be compared with the same
// kind of expected list.
std::vector<double> values(const zelk::atom_list& atoms) {
    std::vector<double> out;
    for (const host_atom& a : atoms) out.push_back(host_atom_get_float(&a));
    return out;
}

// Uses EXPECT_NE because the ASSERT macros can't be used in a function that returns a value. If
// the class is missing, the caller gets an empty class_info and goes on to fail its own checks,
// with nothing null to dereference.
zelk::class_info scope_class() {
    host_class* cls = zelk::find_class("norv.scope~");
    EXPECT_NE(cls, nullptr);
    return cls != nullptr ? zelk::describe_class(cls) : zelk::class_info{};
}

TEST_F(ClassTest, IsAnAudioBoxClassInTheBoxNamespace) {
    const zelk::class_info info = scope_class();
    EXPECT_EQ(info.name, "norv.scope~");
    EXPECT_EQ(info.name_space, "box");
    EXPECT_EQ(info.box_flags, 0);
    EXPECT_TRUE(info.audio_box);
    // Only this one bit is tested, so other flags may be set alongside it.
    EXPECT_NE(info.flags & 4u, 0u) << "box class bit";
}

TEST_F(ClassTest, RegistersItsMessagesAsHostMethods) {
    const zelk::class_info info = scope_class();
    // Gives the arg_type of the first method with that name, or -1 when none is registered, which
    // is how the last check shows a method is absent.
    const auto code_of = [&](const std::string& name) {
        for (const auto& m : info.methods)
            if (m.name == name) return m.arg_type;
        return -1;
    };
    EXPECT_EQ(code_of("bang"), 0);
    for (const char* name : {"paint", "oksize", "notify", "dsp64", "assist"}) EXPECT_EQ(code_of(name), 9) << name;
    // Class set-up is called once by registration, never sent.
    EXPECT_EQ(code_of("zelkclass_setup"), -1);
}

// One expected attribute. default_value is used twice: against the "default" meta-attribute and
// against what a new box reports.
struct attribute_row {
    const char* name;
    const char* type;
    const char* label;
    std::vector<double> default_value;
    const char* style;                 // "" for none
    std::vector<std::string> enumvals; // empty for none
};

// Rows are looked up by name, so their order is free. The loops visit only what is listed here, so
// a new attribute needs a row to be checked.
const std::vector<attribute_row> attributes = {
    {"active", "long", "Active", {1}, "onoff", {}},
    {"interval", "float64", "Update Interval", {40}, "", {}},
    {"mode", "long", "Mode", {0}, "enumindex", {"history", "trigger"}},
    {"horizonal_divisions", "long", "Horizonal Divisions", {4}, "", {}},
    {"rounded", "float64", "Roundness of Box Corners", {9}, "", {}},
    {"vertical_divisions", "long", "Vertical Divisions", {3}, "", {}},
    {"samples", "float64", "Samples", {44100}, "", {}},
    {"trigger_threshold", "float64", "Trigger Threshold", {0}, "", {}},
    {"trigger_direction", "long", "Trigger Direction", {0}, "enumindex", {"up", "down"}},
    {"range", "float64", "Range", {-1, 1}, "", {}},
    {"grid", "long", "Display Grid", {0}, "enumindex", {"off", "horizontal", "vertical", "horizontal and vertical"}},
    {"grid_line_width", "float64", "Grid Line Width", {1}, "", {}},
    {"line_width", "float64", "Line Width", {1}, "", {}},
    {"decay_time", "float64", "Decay Time", {0}, "", {}},
    {"smooth", "long", "Smoothing", {1}, "enumindex", {"off", "farthest", "average"}},
};

TEST_F(ClassTest, ListsEveryAttributeWithItsMetaAttributes) {
    const zelk::class_info info = scope_class();
    for (const attribute_row& row : attributes) {
        SCOPED_TRACE(row.name);
        const zelk::attribute_info* a = find_attribute(info, row.name);
        // Stops the whole test, not just this row, because the lines below dereference the
        // pointer; the later ASSERT_NE checks do the same for each meta entry.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, row.type);
        EXPECT_EQ(a->flags, 0);

        const zelk::meta_entry* label = a->find_meta("label");
        ASSERT_NE(label, nullptr);
        // The expected label goes through the host's translation too, so the comparison is with
        // the translated text and not the literal in the table.
        EXPECT_EQ(texts(label->value), std::vector<std::string>{host_symbol_intern_translated(row.label)->name});

        const zelk::meta_entry* def = a->find_meta("default");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(values(def->value), row.default_value);

        const zelk::meta_entry* order = a->find_meta("order");
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(values(order->value), std::vector<double>{0});

        const zelk::meta_entry* save = a->find_meta("save");
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(values(save->value), std::vector<double>{1});

        const zelk::meta_entry* style = a->find_meta("style");
        // Tests for an empty string, not a null pointer. Such a row requires the style entry to be
        // missing altogether, not present with an empty value.
        if (*row.style == '\0') {
            EXPECT_EQ(style, nullptr);
        } else {
            ASSERT_NE(style, nullptr);
            EXPECT_EQ(texts(style->value), std::vector<std::string>{row.style});
        }
        const zelk::meta_entry* enumvals = a->find_meta("enumvals");
        // Likewise, an empty list here means that there must be no enumvals entry.
        if (row.enumvals.empty()) {
            EXPECT_EQ(enumvals, nullptr);
        } else {
            ASSERT_NE(enumvals, nullptr);
            EXPECT_EQ(texts(enumvals->value), row.enumvals);
        }
    }
    // Safe to dereference without a check: "range" is a row of the table, so the loop has already
    // asserted that it exists.
    EXPECT_EQ(find_attribute(info, "range")->max_count, 65535);
}

// theme_index picks the host theme color that supplies both the expected default value and the
// symbol name expected in the class's default_colors.
struct color_row {
    const char* name;
    const char* label;
    int64_t theme_index;
};

// Unlike the attribute table, the order matters here: the expected default_colors list is built
// row by row and compared as a whole.
const std::vector<color_row> colors = {
    {"bgcolor", "Background Color (Inactive)", 37}, {"activebgcolor", "Background Color (Active)", 37},
    {"linecolor", "Waveform Color (Inactive)", 41}, {"activelinecolor", "Waveform Color (Active)", 39},
    {"gridcolor", "Grid Color (Inactive)", 38},     {"activegridcolor", "Grid Color (Active)", 38},
};

TEST_F(ClassTest, ColorsAreThemedRgbaAttributes) {
    const zelk::class_info info = scope_class();
    std::vector<std::string> expected_defaults;
    for (const color_row& row : colors) {
        SCOPED_TRACE(row.name);
        const zelk::attribute_info* a = find_attribute(info, row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, "float64");
        EXPECT_EQ(a->max_count, 4);

        std::vector<std::string> meta_names;
        for (const auto& m : a->meta) meta_names.push_back(m.name);
        // The second "paint" replaces the first in place.
        ASSERT_EQ(meta_names, (std::vector<std::string>{"paint", "style", "label", "defaultname", "save"}));
        EXPECT_EQ(texts(a->find_meta("style")->value), std::vector<std::string>{"rgba"});
        EXPECT_EQ(texts(a->find_meta("label")->value),
                  std::vector<std::string>{host_symbol_intern_translated(row.label)->name});
        // The theme color is text, so it is parsed into atoms and compared as numbers; differences
        // in formatting don't count.
        EXPECT_EQ(values(a->find_meta("defaultname")->value),
                  values(zelk::parse_atoms(host_theme_default_color_text(row.theme_index))));
        EXPECT_EQ(values(a->find_meta("save")->value), std::vector<double>{1});
        EXPECT_EQ(values(a->find_meta("paint")->value), std::vector<double>{1});
        // Builds entries of the form name=symbol, such as "bgcolor=" followed by the symbol name
        // for theme index 37.
        expected_defaults.push_back(std::string(row.name) + "=" +
                                    host_theme_default_color_symbol(row.theme_index)->name);
    }
    EXPECT_EQ(info.default_colors, expected_defaults);
}

TEST_F(ClassTest, NewBoxHasTheDefaults) {
    scope_box scope;
    for (const attribute_row& row : attributes) {
        SCOPED_TRACE(row.name);
        // Compares the whole list exactly, so the number of values counts as well: "range" must
        // give two, -1 and 1.
        EXPECT_EQ(scope.numbers(row.name), row.default_value);
    }
    for (const color_row& row : colors) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scope.numbers(row.name), values(zelk::parse_atoms(host_theme_default_color_text(row.theme_index))));
    }
    // The returned rectangle must equal the requested size, which shows that the box accepts 184
    // by 68 unchanged.
    const host_rect rect = zelk::set_box_size(scope.object(), 184, 68);
    EXPECT_EQ(rect.width, 184);
    EXPECT_EQ(rect.height, 68);
    // Comes last so that creating the box, reading its attributes and resizing it are all covered
    // by the check for console output.
    EXPECT_TRUE(zelk::console_lines().empty());
}

TEST_F(ClassTest, AssistShowsThePortDescriptions) {
    scope_box scope;
    using assist_routine = void (*)(void*, void*, int64_t, int64_t, char*);
    // The method lookup yields a pointer without a usable signature, so the cast has to agree with
    // the real parameters of assist; calling through a wrong type is undefined behavior.
    const auto assist =
        reinterpret_cast<assist_routine>(host_object_get_method(scope.object(), host_symbol_intern("assist")));
    ASSERT_NE(assist, nullptr);
    // The buffer starts zeroed, so if assist writes nothing the result is an empty string and the
    // comparison fails cleanly. In the calls below, kind 1 asks about inlets and kind 2 about the
    // outlet, with index counting from 0.
    const auto text = [&](int64_t kind, int64_t index) {
        char buffer[256] = {};
        assist(scope.object(), scope.object(), kind, index, buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(1, 0), "(signal) input");
    EXPECT_EQ(text(1, 1), "(signal) input 2");
    EXPECT_EQ(text(2, 0), "(bang) on trigger");
}

} // namespace
} // namespace scope_test
