// The box operator: the host box of an instance, and box events reaching messages.
#include "tests/framework_io/probe_fixture.h"

#include <vector>

using namespace quaddle::mirt;

using Box = probe_test;

TEST_F(Box, InstanceBoxShowsItsOwnObject) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    // The host's box record sits at the very start of the instance, which is why the object
    // pointer can be cast to it directly.
    EXPECT_EQ(static_cast<host_box_record*>(o)->own_object, o);
    EXPECT_EQ(zelk::box_view_count(o), 1);
    EXPECT_EQ(static_cast<host_box_record*>(o)->audio_flags & 1u, 1u) << "audio set up by the object";
}

TEST_F(Box, MouseDownGivesTheMessageAFilledEvent) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    void* const view = zelk::box_view(o);
    ASSERT_NE(view, nullptr);
    using mouse_method = void (*)(void*, void*, host_point, int32_t);
    const auto mousedown = method<mouse_method>(o, "mousedown");
    ASSERT_NE(mousedown, nullptr);

    // Calls the registered routine directly with distinct numbers, so a swapped coordinate or a
    // lost modifier value would show up in the event.
    mousedown(o, view, host_point{12.5, 40.0}, 17);

    ASSERT_EQ(probe::probe_log().mouse_downs.size(), 1u);
    const ui_event& e = probe::probe_log().mouse_downs[0];
    // Target and box are the same pointer because the instance is its own box.
    EXPECT_EQ(e.target, o);
    EXPECT_EQ(e.box, o);
    EXPECT_EQ(e.view, view);
    EXPECT_EQ(e.type, 0);
    EXPECT_DOUBLE_EQ(e.x, 12.5);
    EXPECT_DOUBLE_EQ(e.y, 40.0);
    EXPECT_EQ(e.modifiers, 17);
    EXPECT_EQ(e.index, 1);
    for (double extra : e.extra) EXPECT_EQ(extra, 0.0);

    // The expected size is asked from the host for the same view, so the test does not depend on
    // the class's default size.
    host_rect expected{};
    host_box_rect_for_view(o, view, &expected);
    EXPECT_DOUBLE_EQ(e.rect.width, expected.width);
    EXPECT_DOUBLE_EQ(e.rect.height, expected.height);
}

TEST_F(Box, PaintReachesThePaintMessageWithBoxAndView) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    void* const view = zelk::box_view(o);

    zelk::paint_view(view);

    ASSERT_EQ(probe::probe_log().paints.size(), 1u);
    const atoms& args = probe::probe_log().paints[0];
    // Checked with a fatal assertion because the next lines index both arguments: the box first,
    // then the view.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(static_cast<void*>(args[0]), o);
    EXPECT_EQ(static_cast<void*>(args[1]), view);
}

TEST_F(Box, PaintFirstRefreshesRegisteredColoursFromTheHost) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(zelk::attr_set(
        o, "tint", {zelk::float_atom(1.0), zelk::float_atom(0.0), zelk::float_atom(0.0), zelk::float_atom(0.5)}));
    // Setting the attribute may itself be logged, so the log is emptied afterwards. The single
    // entry expected below can then only come from painting.
    probe::probe_log().tint_sets.clear();

    zelk::paint_view(zelk::box_view(o));

    ASSERT_EQ(probe::probe_log().tint_sets.size(), 1u) << "one refresh per registration and paint";
    EXPECT_EQ(to_doubles(probe::probe_log().tint_sets[0]), (std::vector<double>{1.0, 0.0, 0.0, 0.5}));
    EXPECT_EQ(probe::probe_log().paints.size(), 1u);
}

TEST_F(Box, OksizePassesTheProposalAndItsChanges) {
    void* const o = make();
    ASSERT_NE(o, nullptr);

    const host_rect taken = zelk::set_box_size(o, 30.0, 60.0);

    // Guards the calls to back(), which are undefined on an empty vector. The last entry is used
    // because earlier proposals may already be in the log.
    ASSERT_FALSE(probe::probe_log().oksize_proposals.empty());
    EXPECT_DOUBLE_EQ(probe::probe_log().oksize_proposals.back().width, 30.0);
    EXPECT_DOUBLE_EQ(probe::probe_log().oksize_proposals.back().height, 60.0);
    // The log shows the proposal as it came in, 30 by 60, while the host's result shows it after
    // the message: the width became 50 and the height stayed 60.
    EXPECT_DOUBLE_EQ(taken.width, 50.0) << "the message widened the proposal in place";
    EXPECT_DOUBLE_EQ(taken.height, 60.0);
}

TEST_F(Box, BoxIsMadeWithTheClassDefaultSize) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    host_rect rect{};
    // The rectangle is read before any resize, so it still has the size given at creation. The
    // return value is checked first, since a failed call could leave the zeros from the
    // initialisation.
    ASSERT_EQ(host_box_rect_for_view(o, zelk::box_view(o), &rect), 0);
    EXPECT_DOUBLE_EQ(rect.width, 120.0);
    EXPECT_DOUBLE_EQ(rect.height, 40.0);
}
