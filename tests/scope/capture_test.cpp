// Audio through the box: the trigger output, the trace it leaves, and how "mode" and "active"
// steer the capture while audio runs.

#include "tests/scope/scope_host.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace scope_test {
namespace {

using CaptureTest = ScopeTest;

int bangs(const scope_box& scope) {
    int n = 0;
    for (const auto& m : scope.sent()) {
        EXPECT_EQ(m.selector, "bang");
        EXPECT_TRUE(m.args.empty());
        ++n;
    }
    return n;
}

// y of a value under the default range in the default box.
double row_of(double value) { return 68.0 * (value + 1.0) / 2.0; }

struct trigger_case {
    const char* name;
    std::vector<double> input; // then silence
    int bangs;
    std::vector<double> shown; // the capture on screen, oldest first
};

void PrintTo(const trigger_case& c, std::ostream* os) { *os << c.name; }

class TriggerSequence : public ScopeTest, public ::testing::WithParamInterface<trigger_case> {};

TEST_P(TriggerSequence, BangsOncePerTriggerAndShowsTheCapture) {
    const trigger_case& c = GetParam();
    scope_box scope("norv.scope~ @mode trigger @samples 3 @trigger_threshold 0");
    scope.make_plain();
    scope.feed(0, zelk::buffer_source(c.input));
    zelk::dsp_start();
    zelk::advance(20);
    EXPECT_EQ(bangs(scope), c.bangs);

    // Three samples over 184 pixels: three steps of 62, 61 and 61 pixels.
    const zelk::image img = scope.paint();
    const int middles[] = {30, 92, 153};
    for (size_t k = 0; k < c.shown.size(); ++k) EXPECT_NEAR(trace_y(img, middles[k]), row_of(c.shown[k]), 0.05) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Scope, TriggerSequence,
    ::testing::Values(
        // Fires at 0.5, shows 0.5 0.7 0.2 at -0.3, re-arms at -0.1.
        trigger_case{"one_capture", {-1, -1, 0.5, 0.7, 0.2, -0.3, -0.1}, 1, {0.5, 0.7, 0.2}},
        // ... and fires again at 0.4, whose capture completes with the silence after it.
        trigger_case{"second_trigger", {-1, -1, 0.5, 0.7, 0.2, -0.3, -0.1, 0.4}, 2, {0.4, 0.0, 0.0}},
        // A level that stays above the threshold fires once.
        trigger_case{"held_level", {-1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 1, {0.5, 0.5, 0.5}},
        // Never above the threshold: the initial zeros, no bang.
        trigger_case{"never", {-1, -0.5, -0.2, 0.0, -1}, 0, {0.0, 0.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, SecondInletTriggersWhenConnected) {
    scope_box scope("norv.scope~ @mode trigger @samples 3 @trigger_threshold 0");
    scope.make_plain();
    scope.feed(0, constant(-0.5));
    scope.feed(1, zelk::buffer_source({-1, -1, 1, 1, -1}));
    zelk::dsp_start();
    zelk::advance(20);
    EXPECT_EQ(bangs(scope), 1);
    // What is shown is the first signal, recorded from the trigger on.
    EXPECT_NEAR(trace_y(scope.paint(), 92), row_of(-0.5), 0.05);
}

// +0.5 for the first half of every 20 ms, -0.5 for the second.
zelk::signal_source square_wave() {
    return [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = (first + i) % 882 < 441 ? 0.5 : -0.5;
    };
}

TEST_F(CaptureTest, ModeSwitchesWhileAudioRuns) {
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.feed(0, square_wave());
    zelk::dsp_start();
    zelk::advance(100);
    EXPECT_EQ(bangs(scope), 0);

    scope.set("mode", "trigger");
    zelk::advance(200);
    // A trigger at every rising edge, each capture being the +0.5 half.
    const int fired = bangs(scope);
    EXPECT_GE(fired, 9);
    EXPECT_LE(fired, 11);
    const zelk::image held = scope.paint();
    for (int x : {1, 46, 92, 138, 182}) EXPECT_NEAR(trace_y(held, x), row_of(0.5), 0.05) << x;

    scope.set("mode", "history");
    zelk::advance(15);
    zelk::clear_outlet_messages(scope.object(), 0);
    zelk::advance(100);
    EXPECT_EQ(bangs(scope), 0);
    // The last 441 samples hold both halves of the wave again.
    const zelk::image rolling = scope.paint();
    EXPECT_FALSE(lit_columns(rolling, static_cast<int>(row_of(0.5)), 64).empty());
    EXPECT_FALSE(lit_columns(rolling, static_cast<int>(row_of(-0.5)), 64).empty());
}

TEST_F(CaptureTest, InactiveKeepsTheTraceAndCatchesUpWhenActiveAgain) {
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.set("bgcolor", "0 0 1 1"); // inactive: blue
    adjustable_signal signal;
    signal.set(0.5);
    scope.feed(0, signal.source());
    zelk::dsp_start();
    zelk::advance(50);

    scope.set("active", "0");
    signal.set(-0.5);
    zelk::advance(50);
    const zelk::image off = scope.paint();
    EXPECT_NEAR(trace_y(off, 92), row_of(0.5), 0.05);
    EXPECT_EQ(blue_at(off, 92, 5), 255);

    scope.set("active", "1");
    zelk::advance(2);
    const zelk::image on = scope.paint();
    EXPECT_NEAR(trace_y(on, 92), row_of(-0.5), 0.05);
    EXPECT_EQ(blue_at(on, 92, 5), 0);
}

TEST_F(CaptureTest, TwoBoxesAreIndependent) {
    scope_box history("norv.scope~ @samples 441");
    scope_box trigger("norv.scope~ @mode trigger @samples 441 @trigger_threshold 0.25");
    history.make_plain();
    trigger.make_plain();
    history.set("range", "0 1");
    history.feed(0, constant(0.25));
    trigger.feed(0, square_wave());
    zelk::dsp_start();
    zelk::advance(100);

    EXPECT_EQ(bangs(history), 0);
    EXPECT_GE(bangs(trigger), 4);
    EXPECT_EQ(history.numbers("range"), (std::vector<double>{0, 1}));
    EXPECT_EQ(trigger.numbers("range"), (std::vector<double>{-1, 1}));
    EXPECT_NEAR(trace_y(history.paint(), 92), 0.25 * 68.0, 0.05);
    EXPECT_NEAR(trace_y(trigger.paint(), 92), row_of(0.5), 0.05);

    trigger.free();
    zelk::advance(20);
    EXPECT_NEAR(trace_y(history.paint(), 92), 0.25 * 68.0, 0.05);
}

} // namespace
} // namespace scope_test
