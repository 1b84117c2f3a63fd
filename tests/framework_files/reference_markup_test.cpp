// The text handling of reference pages: list splitting, trimming, markup and digests.
#include "framework/reference_markup.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using quaddle::mirt::convert_description_markup;
using quaddle::mirt::description_digest;
using quaddle::mirt::join_text;
using quaddle::mirt::split_text;
using quaddle::mirt::trim_spaces;

struct split_case {
    const char* text;
    char delimiter;
    std::vector<std::string> pieces;

    friend void PrintTo(const split_case& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class SplitText : public testing::TestWithParam<split_case> {};

TEST_P(SplitText, SplitsLikeDelimiterTerminatedReads) {
    EXPECT_EQ(split_text(GetParam().text, GetParam().delimiter), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitText,
                         testing::Values(split_case{"", ',', {}}, // no piece at all
                                         split_case{"ui", ',', {"ui"}},
                                         split_case{"a,,b", ',', {"a", "", "b"}}, // empty piece kept inside
                                         split_case{"a,b,", ',', {"a", "b"}},     // no empty last piece
                                         split_case{",a", ',', {"", "a"}},        // but an empty first one
                                         split_case{",", ',', {""}},
                                         split_case{" a, b", ',', {" a", " b"}}, // pieces are not trimmed
                                         split_case{"a  b ", ' ', {"a", "", "b"}}));

TEST(TrimSpaces, RemovesOnlySpacesAtBothEnds) {
    EXPECT_EQ(trim_spaces("  a b  "), "a b");
    EXPECT_EQ(trim_spaces("   "), "");
    EXPECT_EQ(trim_spaces(""), "");
    EXPECT_EQ(trim_spaces("\ta\t"), "\ta\t");
}

TEST(JoinText, PutsTheSeparatorBetweenPiecesOnly) {
    EXPECT_EQ(join_text({" a", " b"}, ", "), " a,  b");
    EXPECT_EQ(join_text({}, ", "), "");
    EXPECT_EQ(join_text({"x"}, ", "), "x");
}

struct markup_case {
    const char* description;
    const char* converted;
    const char* digest;

    friend void PrintTo(const markup_case& c, std::ostream* out) { *out << '"' << c.description << '"'; }
};

class DescriptionMarkup : public testing::TestWithParam<markup_case> {};

TEST_P(DescriptionMarkup, ConvertsAndDigests) {
    const std::string converted = convert_description_markup(GetParam().description);
    EXPECT_EQ(converted, GetParam().converted);
    EXPECT_EQ(description_digest(converted), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionMarkup,
    testing::Values(
        // The four shorthands in one text; the only full stop ends it.
        markup_case{"Shows the @mode of #bang and [optional] R & D.",
                    "Shows the <at>mode</at> of <m>bang</m> and <o>optional</o> R &amp; D.",
                    "Shows the <at>mode</at> of <m>bang</m> and <o>optional</o> R &amp; D"},
        // Two sentences: the digest is the first, without its full stop.
        markup_case{"First part. Second part.", "First part. Second part.", "First part"},
        // A full stop inside a word is not a sentence end when ". " exists later.
        markup_case{"Version 1.5 works. Really.", "Version 1.5 works. Really.", "Version 1.5 works"},
        markup_case{"No stop at all", "No stop at all", "No stop at all"},
        markup_case{"two  spaces", "two  spaces", "two  spaces"}, // both kept
        markup_case{"trailing space ", "trailing space", "trailing space"},
        markup_case{"  leading", "leading", "leading"},
        // Only whole-word shorthands count; other characters pass as they stand.
        markup_case{"a&b <x> 'q' x@y [open", "a&b <x> 'q' x@y [open", "a&b <x> 'q' x@y [open"},
        markup_case{"[] @ #", "<o></o> <at></at> <m></m>", "<o></o> <at></at> <m></m>"}, markup_case{"", "", ""}));

TEST(DescriptionDigest, LooksOnlyAtTheFirst255Characters) {
    const std::string long_text = std::string(300, 'x') + ". tail";
    EXPECT_EQ(description_digest(long_text), std::string(255, 'x'));

    const std::string stop_inside = std::string(254, 'y') + ".z";
    EXPECT_EQ(description_digest(stop_inside), std::string(254, 'y'));
}

} // namespace
