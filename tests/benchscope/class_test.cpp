// The registered class as an inspector lists it: the display attributes of norv.scope~ unchanged,
// the trigger attributes, the ports and the messages.

#include "tests/scope/scope_host.h"

#include <string>
#include <vector>

namespace benchscope_test {
namespace {

using scope_test::ScopeTest;
using ClassTest = ScopeTest;

// A missing class is recorded as a failure and gives an empty description, so the caller's next
// attribute lookup returns null. EXPECT is used because ASSERT cannot return from a function that
// has a result.
zelk::class_info class_named(const std::string& name) {
    host_class* cls = zelk::find_class(name);
    EXPECT_NE(cls, nullptr) << name;
    return cls != nullptr ? zelk::describe_class(cls) : zelk::class_info{};
}

// The pointer leads into `info.attributes`, so `info` must outlive it: pass a named description,
// not a temporary. Null when no attribute has that name.
const zelk::attribute_info* find_attribute(const zelk::class_info& info, const std::string& name) {
    for (const auto& a : info.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// A meta-attribute's value as text ("" when the attribute has none), for comparing two classes.
std::string meta_text(const zelk::attribute_info& a, const char* meta) {
    const zelk::meta_entry* entry = a.find_meta(meta);
    return entry != nullptr ? zelk::atoms_to_string(entry->value) : "";
}

// Compares two live class descriptions instead of fixed texts, so a changed label or default in
// one scope fails here until the other follows.
TEST_F(ClassTest, KeepsTheDisplayAttributesOfTheFirstScope) {
    const zelk::class_info bench = class_named("norv.benchscope~");
    const zelk::class_info scope = class_named("norv.scope~");
    EXPECT_EQ(bench.name_space, "box");
    EXPECT_TRUE(bench.audio_box);
    for (const char* name : {"active", "interval", "samples", "range", "grid", "vertical_divisions", "grid_line_width",
                             "line_width", "decay_time", "smooth", "rounded", "bgcolor", "activebgcolor", "linecolor",
                             "activelinecolor", "gridcolor", "activegridcolor"}) {
        SCOPED_TRACE(name);
        const zelk::attribute_info* ours = find_attribute(bench, name);
        const zelk::attribute_info* theirs = find_attribute(scope, name);
        // ASSERT, because both pointers are dereferenced below; it leaves the whole test, so the
        // names after a missing one are not compared.
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(ours->type, theirs->type);
        // An entry absent from both classes compares equal, as both give "".
        for (const char* meta : {"label", "default", "defaultname", "style", "enumvals", "save"})
            EXPECT_EQ(meta_text(*ours, meta), meta_text(*theirs, meta)) << meta;
    }
    // The one renamed: spelled correctly here, with the same default.
    const zelk::attribute_info* divisions = find_attribute(bench, "horizontal_divisions");
    ASSERT_NE(divisions, nullptr);
    EXPECT_EQ(meta_text(*divisions, "default"), meta_text(*find_attribute(scope, "horizonal_divisions"), "default"));
    // The other spelling must be absent here, not kept as a second attribute beside the correct
    // one.
    EXPECT_EQ(find_attribute(bench, "horizonal_divisions"), nullptr);
    EXPECT_EQ(find_attribute(bench, "mode"), nullptr);
}

// One expected row: the texts are compared exactly, so a float default is written "0." and a long
// one "0".
struct trigger_attribute {
    const char* name;
    const char* type;
    const char* label;
    const char* default_value;
    const char* style;
    const char* values; // the enum's values, "" for none
};

// The order of the enum values matters as well as their names: the attribute holds an index, so
// the default "0" means "auto" for the mode and "up" for the direction.
TEST_F(ClassTest, ListsTheTriggerAttributesWithLabelsStylesDefaultsAndValues) {
    const std::vector<trigger_attribute> rows = {
        {"trigger_mode", "long", "Trigger Mode", "0", "enumindex", "auto normal single"},
        {"trigger_threshold", "float64", "Trigger Threshold", "0.", "", ""},
        {"trigger_direction", "long", "Trigger Direction", "0", "enumindex", "up down both"},
        {"hysteresis", "float64", "Hysteresis", "0.", "", ""},
        {"holdoff", "float64", "Holdoff", "0.", "", ""},
        {"trigger_position", "float64", "Trigger Position", "0.5", "", ""},
        {"auto_timeout", "float64", "Auto Timeout", "100.", "", ""},
        {"show_trigger", "long", "Show Trigger", "1", "onoff", ""},
    };
    const zelk::class_info bench = class_named("norv.benchscope~");
    for (const trigger_attribute& row : rows) {
        SCOPED_TRACE(row.name);
        const zelk::attribute_info* a = find_attribute(bench, row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, row.type);
        const zelk::meta_entry* label = a->find_meta("label");
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->value.size(), 1u);
        // Compared as an interned symbol with the translated label, so the check does not depend
        // on the host's language; equal texts intern to the same pointer.
        EXPECT_EQ(host_atom_get_symbol(&label->value[0]), host_symbol_intern_translated(row.label));
        EXPECT_EQ(meta_text(*a, "default"), row.default_value);
        EXPECT_EQ(meta_text(*a, "style"), row.style);
        EXPECT_EQ(meta_text(*a, "enumvals"), row.values);
        EXPECT_EQ(meta_text(*a, "save"), "1");
    }
}

// Each case sets a value outside the allowed range and expects the nearest bound.
// "trigger_position" is tried at both ends: 1.5 is kept as 1 and -0.5 as 0, while "auto_timeout"
// stops at 1, not 0.
TEST_F(ClassTest, ClampsTheTriggerSettingsToTheirRanges) {
    scope_test::scope_box box("norv.benchscope~");
    const struct {
        const char* name;
        const char* set;
        double kept;
    } cases[] = {{"hysteresis", "-1", 0},
                 {"holdoff", "-5", 0},
                 {"trigger_position", "1.5", 1},
                 {"trigger_position", "-0.5", 0},
                 {"auto_timeout", "0", 1}};
    for (const auto& c : cases) {
        // All cases share one box, so the second "trigger_position" case starts from the 1 left by
        // the first and has to move to 0.
        box.set(c.name, c.set);
        // Exact comparison is fine here, since the bounds 0 and 1 have exact double values.
        EXPECT_EQ(box.number(c.name), c.kept) << c.name << " " << c.set;
    }
}

TEST_F(ClassTest, NamesItsPortsAndAcceptsItsTwoMessages) {
    scope_test::scope_box box("norv.benchscope~");
    using assist_routine = void (*)(void*, void*, int64_t, int64_t, char*);
    // The host hands methods out as a generic function pointer; the cast must match the routine's
    // real signature, or the call is undefined.
    const auto assist =
        reinterpret_cast<assist_routine>(host_object_get_method(box.object(), host_symbol_intern("assist")));
    ASSERT_NE(assist, nullptr);
    // Asks for one port's description: kind 1 is an inlet and 2 an outlet, with the index counted
    // from 0.
    const auto text = [&](int64_t kind, int64_t index) {
        // Zeroed, so the text is terminated even if the routine writes nothing. No length is
        // passed along, so the buffer has to be larger than the longest description.
        char buffer[512] = {};
        assist(box.object(), box.object(), kind, index, buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(1, 0), "(signal) input");
    EXPECT_EQ(text(1, 1), "(signal) trigger input");
    EXPECT_EQ(text(2, 0), "(bang) on trigger");
    EXPECT_EQ(text(2, 1), "(symbol) trigger state");
    EXPECT_EQ(zelk::outlet_count(box.object()), 2);
    EXPECT_EQ(zelk::inlet_count(box.object()), 2);
    // Checks only that the box accepts both messages; what they do to a capture is tested in the
    // capture tests.
    EXPECT_TRUE(zelk::send_message(box.object(), "bang", {}));
    EXPECT_TRUE(zelk::send_message(box.object(), "arm", {}));
}

} // namespace
} // namespace benchscope_test
