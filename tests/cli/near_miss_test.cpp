/*
 * Pins down how typing mistakes are measured and when they earn a hint: first the distance between
 * two words, then the choice of the nearest name from a list, then the finished "did you mean"
 * text.
 */
#include "zelk/cli/text/near_miss.h"

#include <gtest/gtest.h>

namespace zelk::cli {
namespace {

TEST(NearMiss, EditDistanceCountsEachKindOfEditOnce) {
    struct pair_case {
        const char* a;
        const char* b;
        size_t distance;
    };
    // Swapping two neighbours is one edit (gird, grid), and case costs nothing. From ca to abc
    // takes 3, not 2: letters once swapped cannot have another put between them.
    const pair_case cases[] = {
        {"mode", "mode", 0}, {"mod", "mode", 1},       {"gird", "grid", 1},       {"Trigger", "trigger", 0},
        {"frq", "freq", 1},  {"rendr", "render", 1},   {"sampels", "samples", 1}, {"", "abc", 3},
        {"abc", "", 3},      {"kitten", "sitting", 3}, {"ca", "abc", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " -> " << c.b;
        // The distance has to be the same both ways, so an insertion costs what a deletion does.
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " -> " << c.a;
    }
}

TEST(NearMiss, SuggestsOnlyWhatIsCloseEnoughToBeATypo) {
    const std::vector<std::string> attributes{"mode",
                                              "samples",
                                              "grid",
                                              "horizonal_divisions",
                                              "vertical_divisions",
                                              "trigger_threshold",
                                              "trigger_direction",
                                              "range"};
    struct suggestion_case {
        const char* given;
        const char* expected; // "" when nothing should be suggested
    };
    // Samples is at distance 0 from samples and still gets a hint, while mode gets none, so what
    // is already right must be told by exact spelling, not by distance.
    const suggestion_case cases[] = {
        {"mod", "mode"},
        {"gird", "grid"},
        {"horizontal_divisions", "horizonal_divisions"},
        {"Samples", "samples"},
        {"trigger_treshold", "trigger_threshold"},
        {"colour", ""},
        {"x", ""},
        {"mode", ""}, // what is already right needs no hint
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_name(c.given, attributes).value_or(""), c.expected) << c.given;
    }
    // Three edits apart: one g put in, the last e and d dropped.
    EXPECT_EQ(did_you_mean("trigered", {"history", "trigger"}), "; did you mean 'trigger'?");
    EXPECT_EQ(did_you_mean("draw", {"render", "inspect", "help"}), "");
}

} // namespace
} // namespace zelk::cli
