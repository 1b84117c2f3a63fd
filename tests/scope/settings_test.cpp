// Attribute values as users set them: clamping, enumeration names, and the values the scope
// refuses with a console error while keeping what it had.

#include "scope_host.h"

#include <limits>
#include <string>
#include <vector>

namespace scope_test {
namespace {

using SettingsTest = ScopeTest;

struct setting_case {
    const char* attribute;
    const char* set_to;
    std::vector<double> reads_back;
};

TEST_F(SettingsTest, ValuesAreClampedAndNamesMapped) {
    const setting_case cases[] = {
        {"samples", "0.5", {1}},
        {"samples", "2.5", {2.5}},
        {"interval", "-5", {0}},
        {"rounded", "11", {10}},
        {"rounded", "-1", {0}},
        {"horizonal_divisions", "0", {1}},
        {"vertical_divisions", "150", {100}},
        {"mode", "7", {1}},
        {"mode", "history", {0}},
        {"grid", "vertical", {2}},
        {"grid", "-1", {0}},
        {"smooth", "average", {2}},
        {"trigger_direction", "down", {1}},
        {"active", "5", {1}},
        {"range", "2 -2 7", {2, -2}},
        {"decay_time", "-3", {-3}},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.set_to);
        scope_box scope;
        scope.set(c.attribute, c.set_to);
        EXPECT_EQ(scope.numbers(c.attribute), c.reads_back);
        EXPECT_TRUE(zelk::console_lines().empty());
    }
}

TEST_F(SettingsTest, UnknownEnumerationNameKeepsTheValue) {
    scope_box scope("norv.scope~ @grid horizontal");
    scope.set("grid", "diagonal");
    EXPECT_EQ(scope.number("grid"), 1);
}

std::vector<std::string> errors_about(void* object) {
    std::vector<std::string> out;
    for (const auto& line : zelk::console_lines())
        if (line.level == zelk::console_level::error && line.object == object) out.push_back(line.text);
    return out;
}

TEST_F(SettingsTest, RangeWithFewerThanTwoValuesKeepsThePreviousRange) {
    for (const char* values : {"0.5", "lo"}) {
        SCOPED_TRACE(values);
        scope_box scope("norv.scope~ @range -2 2");
        zelk::console_clear();
        zelk::attr_set(scope.object(), "range", zelk::parse_atoms(values));
        EXPECT_EQ(scope.numbers("range"), (std::vector<double>{-2, 2}));
        EXPECT_EQ(errors_about(scope.object()),
                  std::vector<std::string>{"range needs two values: minimum and maximum"});
    }
}

TEST_F(SettingsTest, SamplesThatCannotBeAllocatedKeepThePreviousCapture) {
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.feed(0, constant(0.5));
    zelk::dsp_start();
    zelk::advance(20);
    zelk::console_clear();

    zelk::attr_set(scope.object(), "samples", zelk::parse_atoms("1e12"));
    EXPECT_EQ(scope.number("samples"), 441);
    const std::vector<std::string> errors = errors_about(scope.object());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("samples"), std::string::npos) << errors[0];

    // Still capturing, and still drawn.
    zelk::advance(20);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 51.0, 0.05);

    // Also when the capture is switched to the other kind.
    scope.set("mode", "trigger");
    zelk::advance(20);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 51.0, 0.05);
}

TEST_F(SettingsTest, NaNSamplesAreRefusedAndTheTraceFollowsAGrowingBox) {
    // A NaN passes the clamp. Taken, it left no capture to draw, so the waveform layer kept its old
    // size while the decay layer grew with the box, and the fade read past the smaller one.
    scope_box scope("norv.scope~ @samples 441 @range 0 68");
    scope.make_plain();
    scope.set("decay_time", "100");
    scope.feed(0, constant(20.25));
    zelk::dsp_start();
    zelk::advance(30);
    scope.paint();
    zelk::console_clear();

    zelk::atom_list nan = zelk::parse_atoms("0");
    host_atom_set_float(&nan[0], std::numeric_limits<double>::quiet_NaN());
    zelk::attr_set(scope.object(), "samples", nan);
    EXPECT_EQ(scope.number("samples"), 441);
    EXPECT_EQ(errors_about(scope.object()), std::vector<std::string>{"samples must be a number; keeping 441."});

    zelk::set_box_size(scope.object(), 400, 136);
    zelk::advance(40);
    const zelk::image img = scope.paint();
    for (int x : {10, 200, 390}) EXPECT_NEAR(trace_y(img, x), 40.5, 0.05) << "column " << x;
}

TEST_F(SettingsTest, SamplesTooLargeAtCreationKeepTheDefault) {
    scope_box scope("norv.scope~ @samples 1e15");
    ASSERT_NE(scope.object(), nullptr);
    EXPECT_EQ(scope.number("samples"), 44100);
    EXPECT_EQ(errors_about(scope.object()).size(), 1u);
}

} // namespace
} // namespace scope_test
