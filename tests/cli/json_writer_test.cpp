/*
 * Compares the whole text that json_writer builds from chained calls, and the escapes of
 * json_quote, so a change in indentation, commas or number format shows up here.
 */
#include "zelk/cli/text/json_writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zelk::cli {
namespace {

TEST(JsonWriter, NestsWithCommasAndIndentation) {
    json_writer json;
    json.begin_object();
    json.key("name").value("scope");
    json.key("list").begin_array().value(1).value(2.5).value(true).null().end_array();
    // Empty containers close on the line they open on, with no break inside.
    json.key("empty").begin_object().end_object();
    json.key("none").begin_array().end_array();
    json.end_object();
    EXPECT_EQ(json.text(),
              "{\n"
              "  \"name\": \"scope\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"none\": []\n"
              "}\n");
}

TEST(JsonWriter, AnAbsentTextIsNull) {
    json_writer json;
    json.begin_array()
        .value(std::optional<std::string>{"x.png"})
        .value(std::optional<std::string>{})
        .text_or_null("lcd_bg")
        .text_or_null("")
        .end_array();
    EXPECT_EQ(json.text(), "[\n  \"x.png\",\n  null,\n  \"lcd_bg\",\n  null\n]\n");
}

TEST(JsonWriter, EscapesStrings) {
    EXPECT_EQ(json_quote("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    EXPECT_EQ(json_quote("norv.scope~ ü"), "\"norv.scope~ ü\"");
}

TEST(JsonWriter, NumbersAreExactAndNonFiniteOnesAreNull) {
    json_writer json;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: an integer that went through one
    // would come out ending in 992. JSON has no spelling for NaN or infinity, hence null.
    json.begin_array()
        .value(0.1)
        .value(-2.0)
        .value(int64_t{9007199254740993})
        .value(std::numeric_limits<double>::quiet_NaN())
        .value(std::numeric_limits<double>::infinity())
        .value(std::optional<double>{})
        .end_array();
    EXPECT_EQ(json.text(), "[\n  0.1,\n  -2,\n  9007199254740993,\n  null,\n  null,\n  null\n]\n");
}

} // namespace
} // namespace zelk::cli
