// zelk inspect: the class as the inspector shows it.
#include "tests/cli/json_value.h"
#include "tests/cli/run_zelk.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace zelk::cli::testing {
namespace {

// Runs zelk inspect --json once for the suite and shares the parsed result through two static
// members: report, the whole document, and attributes, its attribute entries keyed by name.
// SetUpTestSuite fills both before the first test, so no test depends on another having run. The
// last test runs zelk again for the plain-text table.
class ZelkInspect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No box text is given, so zelk describes its default class;
        // PortsCarryTheInstancesAssistTexts checks that this is norv.scope~.
        run_result result = run_zelk({"inspect", "--json"});
        ASSERT_EQ(result.status, 0) << result.err;
        report = new json_value(parse_json(result.out));
        for (const auto& attribute : (*report)["attributes"].items) attributes[attribute["name"].text] = attribute;
    }
    static void TearDownTestSuite() { delete report; }
    static json_value* report;
    static std::map<std::string, json_value> attributes;
};

json_value* ZelkInspect::report = nullptr;
std::map<std::string, json_value> ZelkInspect::attributes;

// Keeps the order of the array, which matters for enumvals, where a word's place is its index. An
// empty array gives an empty vector, equal to the {} of rows without words.
std::vector<std::string> texts(const json_value& array) {
    std::vector<std::string> out;
    for (const auto& item : array.items) out.push_back(item.text);
    return out;
}

// Looks each row up by name, so the order of the listing is free, and further attributes, such as
// the colours in the same map, do not fail it.
TEST_F(ZelkInspect, ListsTheFifteenAttributesWithTheirInspectorFacts) {
    struct attribute_case {
        const char* name;
        const char* label;
        const char* type;
        const char* style;
        std::vector<std::string> enumvals;
    };
    // horizonal_divisions is the attribute's own name and has to match letter for letter; the
    // error tests expect the same spelling in a hint.
    const attribute_case cases[] = {
        {"active", "Active", "long", "onoff", {}},
        {"interval", "Update Interval", "float64", "", {}},
        {"mode", "Mode", "long", "enumindex", {"history", "trigger"}},
        {"horizonal_divisions", "Horizonal Divisions", "long", "", {}},
        {"rounded", "Roundness of Box Corners", "float64", "", {}},
        {"vertical_divisions", "Vertical Divisions", "long", "", {}},
        {"samples", "Samples", "float64", "", {}},
        {"trigger_threshold", "Trigger Threshold", "float64", "", {}},
        {"trigger_direction", "Trigger Direction", "long", "enumindex", {"up", "down"}},
        {"range", "Range", "float64", "", {}},
        {"grid", "Display Grid", "long", "enumindex", {"off", "horizontal", "vertical", "horizontal and vertical"}},
        {"grid_line_width", "Grid Line Width", "float64", "", {}},
        {"line_width", "Line Width", "float64", "", {}},
        {"decay_time", "Decay Time", "float64", "", {}},
        {"smooth", "Smoothing", "long", "enumindex", {"off", "farthest", "average"}},
    };
    for (const auto& c : cases) {
        // Has to come before the lookup: operator[] on a map adds an empty entry for a missing
        // name, and the checks would then report wrong values rather than a missing attribute.
        ASSERT_EQ(attributes.count(c.name), 1u) << c.name;
        const json_value& a = attributes[c.name];
        EXPECT_EQ(a["label"].text, c.label) << c.name;
        EXPECT_EQ(a["type"].text, c.type) << c.name;
        EXPECT_EQ(a["style"].text, c.style) << c.name;
        EXPECT_EQ(texts(a["enumvals"]), c.enumvals) << c.name;
        EXPECT_TRUE(a["save"].flag) << c.name;
        EXPECT_FALSE(a["default"].text.empty()) << c.name;
    }
    EXPECT_EQ(attributes["samples"]["default"].number == 0, true); // a text, not a number
    // Read through stod so that the value counts and not its spelling: 44100 and 44100.0 would
    // both pass.
    EXPECT_EQ(std::stod(attributes["samples"]["default"].text), 44100);
    EXPECT_EQ(std::stod(attributes["interval"]["default"].text), 40);
    // An index into the enumvals above, where off is 0, farthest 1 and average 2, so the default
    // is farthest.
    EXPECT_EQ(attributes["smooth"]["default"].text, "1");
}

TEST_F(ZelkInspect, ListsTheSixColoursWithThemeDefaults) {
    const std::pair<const char*, const char*> colours[] = {
        {"bgcolor", "Background Color (Inactive)"}, {"activebgcolor", "Background Color (Active)"},
        {"linecolor", "Waveform Color (Inactive)"}, {"activelinecolor", "Waveform Color (Active)"},
        {"gridcolor", "Grid Color (Inactive)"},     {"activegridcolor", "Grid Color (Active)"},
    };
    for (const auto& [name, label] : colours) {
        ASSERT_EQ(attributes.count(name), 1u) << name;
        const json_value& a = attributes[name];
        EXPECT_EQ(a["label"].text, label) << name;
        EXPECT_EQ(a["style"].text, "rgba") << name;
        EXPECT_EQ(a["size"].number, 4) << name;
        EXPECT_TRUE(a["save"].flag) << name;
        EXPECT_EQ(a["theme_color"].type, json_value::kind::string) << name;
        EXPECT_FALSE(a["default"].text.empty()) << name;
    }
    // Both backgrounds share one theme colour; the two trace colours do not.
    EXPECT_EQ(attributes["bgcolor"]["theme_color"].text, attributes["activebgcolor"]["theme_color"].text);
    EXPECT_NE(attributes["linecolor"]["theme_color"].text, attributes["activelinecolor"]["theme_color"].text);
}

TEST_F(ZelkInspect, PortsCarryTheInstancesAssistTexts) {
    const json_value& inlets = (*report)["inlets"];
    ASSERT_EQ(inlets.items.size(), 2u);
    EXPECT_EQ(inlets[0]["assist"].text, "(signal) input");
    EXPECT_EQ(inlets[1]["assist"].text, "(signal) input 2");
    const json_value& outlets = (*report)["outlets"];
    ASSERT_EQ(outlets.items.size(), 1u);
    EXPECT_EQ(outlets[0]["assist"].text, "(bang) on trigger");
    EXPECT_EQ((*report)["class"].text, "norv.scope~");
    bool has_bang = false;
    // The |= keeps an earlier hit, so bang may stand anywhere in the list.
    for (const auto& message : (*report)["messages"].items) has_bang |= message["name"].text == "bang";
    EXPECT_TRUE(has_bang);
}

TEST_F(ZelkInspect, TableShowsTheSameClass) {
    run_result result = run_zelk({"inspect"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* text :
         {"ATTRIBUTES", "MESSAGES", "INLETS", "OUTLETS", "horizonal_divisions", "Roundness of Box Corners",
          "values: history | trigger", "(bang) on trigger", "default from the theme: lcd_bg"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    // The name column is eight wide after an indent of two: NAME plus four spaces, paint plus
    // three, bang plus four. A change to the padding breaks these exact strings.
    EXPECT_NE(result.out.find("MESSAGES\n  NAME    ARGUMENTS\n"), std::string::npos);
    EXPECT_NE(result.out.find("  paint   (from the host only)\n"), std::string::npos);
    EXPECT_NE(result.out.find("  bang    none\n"), std::string::npos);
    // Ports are counted from 1, as the outlet lines of `zelk render --outlets` count them.
    EXPECT_NE(result.out.find("INLETS\n  1  (signal) input\n  2  (signal) input 2\n"), std::string::npos);
    EXPECT_NE(result.out.find("OUTLETS\n  1  (bang) on trigger\n"), std::string::npos);
    // It fits a terminal of 100 columns, as the help does.
    std::istringstream lines(result.out);
    // size() counts bytes, so a UTF-8 character outside ASCII counts as more than one, which can
    // only make the limit stricter.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

} // namespace
} // namespace zelk::cli::testing
