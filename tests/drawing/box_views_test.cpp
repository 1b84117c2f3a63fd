// Boxes and their views: creation, rectangles, resizing through "oksize", the box attributes.
#include "host_kit/boxes.h"
#include "tests/drawing/box_fixture.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace drawing_test {
namespace {

// The comparison is exact, with no tolerance, because the expected rectangles in these tests are
// whole numbers that a double holds exactly. A NaN in any compared field makes it false, so a
// rectangle that took in a NaN cannot pass.
bool same_rect(const host_rect& a, const host_rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

MATCHER_P4(IsRect, x, y, width, height, "") { return same_rect(arg, host_rect{x, y, width, height}); }

// The -1 fields are a rectangle no test expects, so a call that reports success without filling
// `r` still fails the matcher. EXPECT is needed here because ASSERT only compiles in functions
// returning void.
host_rect rect_in(void* box, void* view) {
    host_rect r{-1, -1, -1, -1};
    EXPECT_EQ(host_box_rect_for_view(box, view, &r), 0);
    return r;
}

using BoxViews = BoxFixture;

TEST_F(BoxViews, ANewBoxHasItsPatchingViewAtTheClassDefault) {
    EXPECT_EQ(zelk::box_view_count(box), 1);
    EXPECT_EQ(zelk::box_view(box, 1), nullptr);
    EXPECT_EQ(zelk::box_view(box, -1), nullptr);
    EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 184.0, 68.0));
    EXPECT_EQ(host_kit::box_creation_flags(box), 0x247);
    // The flags belong to the box and not to its class: the class record stays at 0 while the box
    // reports 0x247.
    EXPECT_EQ(zelk::describe_class(test_box_class()).box_flags, 0);
    EXPECT_FALSE(host_kit::box_is_ready(box));
}

TEST_F(BoxViews, AddedViewsKeepTheirOwnRectangleAndScale) {
    void* presentation = zelk::add_view(box, host_rect{300, 40, 184, 68}, 2.0);
    ASSERT_NE(presentation, nullptr);
    EXPECT_EQ(zelk::box_view_count(box), 2);
    EXPECT_EQ(zelk::box_view(box, 1), presentation);
    // The scale of 2.0 does not enter the rectangle: it reads back as 184 x 68, not 368 x 136.
    EXPECT_THAT(rect_in(box, presentation), IsRect(300.0, 40.0, 184.0, 68.0));
    EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 184.0, 68.0));
}

TEST_F(BoxViews, RectForAViewOfAnotherBoxIsAnError) {
    // A box keeps using the script it was made with, as the tests that set `oksize` after SetUp
    // show, so this one is declared before `other` and outlives it.
    box_script other_script;
    void* other = make_test_box(other_script);
    host_rect r{};
    EXPECT_NE(host_box_rect_for_view(box, zelk::box_view(other, 0), &r), 0);
    EXPECT_NE(host_box_rect_for_view(nullptr, patching, &r), 0);
    EXPECT_NE(host_box_rect_for_view(box, patching, nullptr), 0);
    // TearDown frees only `box`, so a second box has to be freed by the test that made it.
    zelk::free_object(other);
}

TEST_F(BoxViews, ResizeGoesThroughOksizeAndEveryViewFollows) {
    void* presentation = zelk::add_view(box, host_rect{300, 40, 184, 68}, 1.5);
    script.oksize = [](host_rect* r) {
        if (r->width < 30) r->width = 30;
        r->height = 50;
    };
    // The callback raises the width from 12 to 30 and replaces the height of 90 with 50.
    host_rect taken = zelk::set_box_size(box, 12, 90);
    EXPECT_THAT(taken, IsRect(0.0, 0.0, 30.0, 50.0));
    EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 30.0, 50.0));
    // Only the size is shared between views: this one keeps its own origin of 300, 40.
    EXPECT_THAT(rect_in(box, presentation), IsRect(300.0, 40.0, 30.0, 50.0));
}

TEST_F(BoxViews, ResizeRequestsOneRedrawOfEveryView) {
    void* presentation = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    // Paints still pending from the setup run first, so that the counts below measure the resize
    // alone.
    zelk::run_pending();
    int64_t before_patching = zelk::paint_count(patching);
    int64_t before_presentation = zelk::paint_count(presentation);
    zelk::set_box_size(box, 100, 40);
    zelk::run_pending();
    EXPECT_EQ(zelk::paint_count(patching), before_patching + 1);
    EXPECT_EQ(zelk::paint_count(presentation), before_presentation + 1);
    zelk::image picture = zelk::view_image(presentation);
    // The image is in pixels, size times scale: 100 x 40 at 2.0 gives 200 x 80.
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 80);
}

struct refused_size {
    const char* name;
    double width, height;                   // the proposal
    // Empty where the proposal itself is the bad value.
    std::function<void(host_rect*)> oksize; // what the object makes of it
};

// A case prints as its name and values: GoogleTest would dump its bytes, pointers and all, into
// the test's listed name, which would then change with every link.
void PrintTo(const refused_size& c, std::ostream* out) { *out << c.name << " " << c.width << " x " << c.height; }

// The parameter comes in through WithParamInterface because BoxFixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class RefusedSizes : public BoxFixture, public ::testing::WithParamInterface<refused_size> {};

TEST_P(RefusedSizes, TheBoxKeepsItsSizeAndSaysWhy) {
    const refused_size& c = GetParam();
    script.oksize = c.oksize;
    host_rect taken = zelk::set_box_size(box, c.width, c.height);
    EXPECT_THAT(taken, IsRect(0.0, 0.0, 184.0, 68.0));
    EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 184.0, 68.0));
    // Exactly one error, so a refusal is neither silent nor reported twice.
    EXPECT_EQ(errors(), 1);
}

// At namespace scope the lambdas below can use it without a capture, and here it hides the C
// library's `nan` function.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The first three cases propose a bad size; the last two propose a good 50 x 50 and have `oksize`
// spoil it, so the answer must be checked as well as the proposal. The names become part of the
// test names and must stay unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BoxViews, RefusedSizes,
    ::testing::Values(refused_size{"NanWidth", nan, 50, nullptr}, refused_size{"InfiniteHeight", 50, inf, nullptr},
                      refused_size{"NegativeLeftAlone", -5, 50, nullptr},
                      refused_size{"OksizeAnswersNan", 50, 50, [](host_rect* r) { r->height = nan; }},
                      refused_size{"OksizeAnswersNegative", 50, 50, [](host_rect* r) { r->width = -1; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxViews, PatchingRectReadsAndWritesThePatchingView) {
    auto value = zelk::attr_get(box, "patching_rect");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 4u);
    // Both sides pass through the same printer, so the check does not depend on how it formats
    // floats.
    EXPECT_EQ(zelk::atoms_to_string(*value), zelk::atoms_to_string(zelk::parse_atoms("0. 0. 184. 68.")));

    int oksize_calls = 0;
    script.oksize = [&](host_rect* r) {
        ++oksize_calls;
        r->width = std::max(r->width, 20.0);
    };
    ASSERT_TRUE(zelk::attr_set(box, "patching_rect", zelk::parse_atoms("10 20 5 40")));
    EXPECT_EQ(oksize_calls, 1);
    // The position is taken as given, while the proposed width of 5 comes back from `oksize` as
    // 20.
    EXPECT_THAT(rect_in(box, patching), IsRect(10.0, 20.0, 20.0, 40.0));

    // A move alone is no resize.
    ASSERT_TRUE(zelk::attr_set(box, "patching_rect", zelk::parse_atoms("30 40 20 40")));
    EXPECT_EQ(oksize_calls, 1);
    EXPECT_THAT(rect_in(box, patching), IsRect(30.0, 40.0, 20.0, 40.0));
}

TEST_F(BoxViews, PatchingRectRejectsWhatIsNotFourNumbers) {
    for (const char* text : {"1 2 3", "1 2 three 4", "", "0 0 nan 4"}) {
        SCOPED_TRACE(text);
        // Clearing on each pass ties the error counted below to this text and not to an earlier
        // one.
        zelk::console_clear();
        EXPECT_FALSE(zelk::attr_set(box, "patching_rect", zelk::parse_atoms(text)));
        EXPECT_GE(errors(), 1);
        EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 184.0, 68.0));
    }
}

TEST_F(BoxViews, PresentationRectFollowsThePresentationView) {
    // Without a presentation view the box shows where it shows in patching.
    auto before = zelk::attr_get(box, "presentation_rect");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(zelk::atoms_to_string(*before), zelk::atoms_to_string(*zelk::attr_get(box, "patching_rect")));
    // Reading falls back to the patching rectangle, but writing does not: with no presentation
    // view the set is refused.
    EXPECT_FALSE(zelk::attr_set(box, "presentation_rect", zelk::parse_atoms("1 2 3 4")));

    void* presentation = zelk::add_view(box, host_rect{300, 40, 184, 68}, 1.0);
    ASSERT_TRUE(zelk::attr_set(box, "presentation_rect", zelk::parse_atoms("5 6 100 30")));
    EXPECT_THAT(rect_in(box, presentation), IsRect(5.0, 6.0, 100.0, 30.0));
    // Unlike `set_box_size`, which resizes every view, this attribute changes the presentation
    // view alone.
    EXPECT_THAT(rect_in(box, patching), IsRect(0.0, 0.0, 184.0, 68.0));
}

TEST_F(BoxViews, BadViewsAreRefused) {
    EXPECT_EQ(zelk::add_view(box, host_rect{0, 0, 10, 10}, 0.0), nullptr);
    EXPECT_EQ(zelk::add_view(box, host_rect{0, 0, 10, 10}, -2.0), nullptr);
    // NaN compares false with everything, so a plain "scale <= 0" check would let it through.
    EXPECT_EQ(zelk::add_view(box, host_rect{0, 0, 10, 10}, nan), nullptr);
    EXPECT_EQ(zelk::add_view(box, host_rect{0, 0, -10, 10}, 1.0), nullptr);
    EXPECT_EQ(zelk::add_view(nullptr, host_rect{0, 0, 10, 10}, 1.0), nullptr);
    EXPECT_EQ(zelk::box_view_count(box), 1);
    // One error for each of the five refused calls.
    EXPECT_EQ(errors(), 5);

    zelk::console_clear();
    zelk::set_view_scale(patching, 0.0);
    zelk::set_view_scale(box, 2.0); // not a view
    EXPECT_EQ(errors(), 2);
}

TEST_F(BoxViews, AFreedBoxHasNoViews) {
    zelk::free_object(box);
    // Without this TearDown would free the box a second time.
    box = nullptr;
    EXPECT_EQ(zelk::paint_count(patching), 0);
    EXPECT_EQ(zelk::view_image(patching).width, 0);
    zelk::paint_view(patching); // a stale view is refused, not used
    // The two queries above answer a stale view with zero and stay quiet; only the paint request
    // logs an error.
    EXPECT_EQ(errors(), 1);
}

} // namespace
} // namespace drawing_test
