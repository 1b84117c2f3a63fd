// Redraw requests: coalescing into one paint per view, from any thread, and never reaching a
// freed box; what a paint sees; the default notification handling.
#include "host_kit/boxes.h"
#include "tests/drawing/box_fixture.h"

#include <atomic>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace drawing_test {
namespace {

using Redraw = BoxFixture;

TEST_F(Redraw, RequestsCoalesceIntoOnePaintPerView) {
    void* presentation = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    zelk::run_pending();
    script.painted_views.clear();

    for (int i = 0; i < 5; ++i) host_box_redraw(box);
    zelk::run_pending();
    EXPECT_THAT(script.painted_views, ::testing::ElementsAre(patching, presentation));

    zelk::run_pending(); // nothing left over
    EXPECT_EQ(script.painted_views.size(), 2u);
}

TEST_F(Redraw, RequestsFromOtherThreadsCoalesceToo) {
    zelk::run_pending();
    script.painted_views.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) host_box_redraw(box);
        });
    for (auto& t : threads) t.join();
    zelk::run_pending();
    EXPECT_EQ(script.painted_views.size(), 1u);
}

// A box asking to be repainted at every turn of the scheduler is painted no faster than a
// display refreshes; the requests in between are coalesced, none is lost at the end.
TEST_F(Redraw, ABoxAskingConstantlyIsPaintedAtTheDisplayRate) {
    zelk::run_pending();
    script.painted_views.clear();
    struct asker {
        void* box;
        void* clock;
    } a{box, nullptr};
    a.clock = host_clock_new(&a, [](void* owner) {
        auto* self = static_cast<asker*>(owner);
        host_box_redraw(self->box);
        host_clock_delay_ms(self->clock, 0);
    });
    host_clock_delay_ms(a.clock, 0);
    zelk::advance(1000);
    host_object_free(a.clock);
    const size_t paints = script.painted_views.size();
    EXPECT_GE(paints, 100u);
    EXPECT_LE(paints, 130u); // 120 a second, after a short burst
    host_box_redraw(box);    // a request that has to wait is painted once, within a frame
    zelk::advance(10);
    EXPECT_EQ(script.painted_views.size(), paints + 1);
}

// A paint is late when it comes more than the limit after the one before it (the first, after
// counting began); one exactly at the limit is not.
TEST_F(Redraw, PaintsLaterThanTheLimitAfterThePreviousOneCountAsLate) {
    zelk::run_pending();
    zelk::count_late_paints(patching, 50);
    int64_t late = 0;
    for (const auto& [gap_ms, is_late] : std::vector<std::pair<double, bool>>{
             {51, true}, {30, false}, {80, true}, {50, false}, {10, false}, {200, true}}) {
        SCOPED_TRACE(testing::Message() << "a paint " << gap_ms << " ms after the previous one");
        zelk::advance(gap_ms);
        host_box_redraw(box);
        zelk::run_pending();
        late += is_late ? 1 : 0;
        EXPECT_EQ(zelk::late_paint_count(patching), late);
    }
    zelk::count_late_paints(patching, 50); // starts over
    EXPECT_EQ(zelk::late_paint_count(patching), 0);
}

TEST_F(Redraw, APendingRedrawNeverReachesAFreedBox) {
    host_box_redraw(box);
    zelk::free_object(box);
    box = nullptr;
    zelk::run_pending();
    EXPECT_TRUE(script.painted_views.empty());
    host_box_redraw(nullptr); // harmless
}

TEST_F(Redraw, ABoxFreedByItsOwnPaintStopsPainting) {
    zelk::add_view(box, host_rect{0, 0, 184, 68}, 1.0);
    zelk::run_pending();
    script.painted_views.clear();
    script.paint = [this](void* self, void*) {
        zelk::free_object(self);
        box = nullptr;
    };
    host_box_redraw(box);
    zelk::run_pending();
    EXPECT_EQ(script.painted_views.size(), 1u); // the second view's paint never came
}

TEST_F(Redraw, APaintSeesItsViewContextAndRect) {
    host_gfx* during = nullptr;
    host_rect rect{};
    script.paint = [&](void* self, void* view) {
        during = host_view_graphics(view);
        host_box_rect_for_view(self, view, &rect);
    };
    EXPECT_EQ(host_view_graphics(patching), nullptr);
    zelk::paint_view(patching);
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(rect.width, 184.0);
    EXPECT_EQ(host_view_graphics(patching), nullptr);
    EXPECT_EQ(zelk::paint_count(patching), 1);
    EXPECT_EQ(zelk::view_image(patching).width, 184);
}

TEST_F(Redraw, ThePictureIsTheLastFinishedFrame) {
    zelk::image seen_inside;
    script.paint = [&](void*, void* view) {
        host_gfx* g = host_view_graphics(view);
        host_color blue{0, 0, 1, 1};
        host_gfx_set_source_rgba(g, &blue);
        host_gfx_rectangle_fill_fast(g, 0, 0, 10, 10);
        seen_inside = zelk::view_image(view);
    };
    zelk::paint_view(patching);
    EXPECT_EQ(seen_inside.width, 0); // the first frame was not finished yet
    EXPECT_EQ(zelk::view_image(patching).at(5, 5), opaque(0, 0, 255));
    EXPECT_EQ(zelk::view_image(patching).at(50, 5), 0u); // beneath the box: transparent
}

TEST_F(Redraw, ReadyShowsTheBox) {
    zelk::run_pending();
    script.painted_views.clear();
    host_box_ready(box);
    zelk::run_pending();
    EXPECT_TRUE(host_kit::box_is_ready(box));
    EXPECT_EQ(script.painted_views.size(), 1u);
}

struct notice {
    const char* name;
    const char* attribute; // set through the host, which then notifies the box
    const char* value;
    bool repaints;
};

// A case prints as its name and values: GoogleTest would dump its bytes, pointers and all, into
// the test's listed name, which would then change with every link.
void PrintTo(const notice& c, std::ostream* out) { *out << c.name << ": " << c.attribute << " " << c.value; }

class Notifications : public BoxFixture, public ::testing::WithParamInterface<notice> {};

TEST_P(Notifications, AChangeRepaintsTheBoxOnlyWhenItShows) {
    zelk::run_pending();
    script.painted_views.clear();
    ASSERT_TRUE(zelk::attr_set(box, GetParam().attribute, zelk::parse_atoms(GetParam().value)));
    zelk::run_pending();
    EXPECT_EQ(script.painted_views.size(), GetParam().repaints ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Redraw, Notifications,
                         ::testing::Values(notice{"PaintMeta", "paintcolor", "1 0 0 1", true},
                                           notice{"NoPaintMeta", "plain", "3", false},
                                           notice{"PatchingRect", "patching_rect", "5 5 184 68", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Redraw, OtherNotificationsAreAcceptedQuietly) {
    zelk::run_pending();
    script.painted_views.clear();
    box_script other_script;
    void* other = make_test_box(other_script);
    EXPECT_EQ(host_box_notify(box, sym("x"), sym("free"), box, nullptr), 0);
    EXPECT_EQ(host_box_notify(box, sym("x"), sym("attr_modified"), other, nullptr), 0);
    EXPECT_EQ(host_box_notify(box, sym("x"), sym("attr_modified"), box, nullptr), 0);
    zelk::run_pending();
    EXPECT_TRUE(script.painted_views.empty());
    zelk::free_object(other);
}

} // namespace
} // namespace drawing_test
