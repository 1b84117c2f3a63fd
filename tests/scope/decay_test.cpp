// The decay trail on real pixels: the fixed-point fade between paints, its clearing on resize,
// and that it replaces the waveform layer in the view rather than adding to it.

#include "tests/scope/scope_host.h"

#include <string>
#include <vector>

namespace scope_test {
namespace {

using DecayTest = ScopeTest;

// A trace that can jump between two rows on cue: y 20.5 and 50.5 under the range 0 68, each
// exactly one pixel row (20 and 50) for a line width of 1.
struct jumping_trace {
    scope_box scope{"norv.scope~ @samples 441 @range 0 68"};
    adjustable_signal signal;

    explicit jumping_trace(const std::string& decay_time) {
        scope.make_plain();
        scope.set("decay_time", decay_time);
        signal.set(20.5);
        scope.feed(0, signal.source());
        zelk::dsp_start();
        // Settle: the settings' repaints are done and the whole capture is at row 20.
        zelk::advance(30);
    }
    // Moves the trace to row 50 within the next 20 ms of audio (441 samples).
    void jump() const { signal.set(50.5); }
};

TEST_F(DecayTest, UnrefreshedPixelsFadeByTheTimeBetweenPaints) {
    jumping_trace t("100");
    EXPECT_EQ(red_at(t.scope.paint(), 92, 20), 255);

    t.jump();
    // 40 ms apart: each paint keeps 1 - 40/100 of the trail, in 16-bit fixed point.
    for (int expected : {152, 91, 54}) {
        zelk::advance(40);
        const zelk::image img = t.scope.paint();
        EXPECT_EQ(red_at(img, 92, 20), expected);
        EXPECT_EQ(alpha_at(img, 92, 20), 255); // over the opaque background
        EXPECT_EQ(red_at(img, 92, 50), 255);   // the current trace, at full strength
    }
}

TEST_F(DecayTest, TrailReachesNothingOnceTheFadedValueTruncatesToZero) {
    jumping_trace t("100");
    t.scope.paint();
    t.jump();
    int last = 255;
    for (int i = 0; i < 12 && last > 0; ++i) {
        zelk::advance(40);
        const int now = red_at(t.scope.paint(), 92, 20);
        EXPECT_LT(now, last);
        last = now;
    }
    EXPECT_EQ(last, 0);
}

TEST_F(DecayTest, PaintsADecayTimeApartShowOnlyTheTrace) {
    jumping_trace t("100");
    t.scope.paint();
    t.jump();
    zelk::advance(100);
    const zelk::image img = t.scope.paint();
    EXPECT_EQ(red_at(img, 92, 20), 0);
    EXPECT_EQ(red_at(img, 92, 50), 255);
}

TEST_F(DecayTest, ResizeClearsTheTrail) {
    jumping_trace t("100");
    t.scope.paint();
    t.jump();
    zelk::advance(40);
    ASSERT_EQ(red_at(t.scope.paint(), 92, 20), 152);

    zelk::set_box_size(t.scope.object(), 184, 68); // same size: the layers go all the same
    zelk::advance(40);
    const zelk::image img = t.scope.paint();
    EXPECT_EQ(red_at(img, 92, 20), 0);
    EXPECT_EQ(red_at(img, 92, 50), 255);
}

TEST_F(DecayTest, AttributeChangesKeepTheTrail) {
    jumping_trace t("100");
    t.scope.paint();
    t.jump();
    zelk::advance(40);
    ASSERT_EQ(red_at(t.scope.paint(), 92, 20), 152);
    t.scope.set("grid", "1");
    t.scope.set("line_width", "1");
    zelk::run_pending();
    // Whatever paints the changes caused, the old row still holds part of the trail.
    EXPECT_GT(red_at(t.scope.paint(), 92, 20), 0);
}

TEST_F(DecayTest, TurnedOffTheViewShowsTheWaveformLayerAgain) {
    jumping_trace t("100");
    t.scope.paint();
    t.jump();
    t.scope.set("decay_time", "0");
    zelk::advance(40);
    const zelk::image img = t.scope.paint();
    EXPECT_EQ(red_at(img, 92, 20), 0);
    EXPECT_EQ(red_at(img, 92, 50), 255);
}

TEST_F(DecayTest, TheWaveformLayerIsCompositedOnlyWithoutDecay) {
    // A half-transparent trace: composited once it reads about 128 over the black background,
    // composited twice (waveform and decay layer) it would read about 192.
    for (const char* decay_time : {"0", "-5", "50"}) {
        SCOPED_TRACE(decay_time);
        jumping_trace t(decay_time);
        t.scope.set("activelinecolor", "1 1 1 0.5");
        t.scope.set("line_width", "1"); // redraw the trace in its new colour
        zelk::advance(60);              // and let the full-strength trail fade completely
        EXPECT_NEAR(red_at(t.scope.paint(), 92, 20), 128, 2);
    }
}

} // namespace
} // namespace scope_test
