// Repaint pacing by "interval", repaint on "bang", and freeing a box while clocks, queue runs and
// deferred calls are still pending.

#include "scope_host.h"

#include <cstdint>
#include <thread>

namespace scope_test {
namespace {

using TimingTest = ScopeTest;

// Paints of the patching view during the next `ms` of virtual time.
int64_t paints_during(const scope_box& scope, double ms) {
    const int64_t before = zelk::paint_count(scope.view());
    zelk::advance(ms);
    return zelk::paint_count(scope.view()) - before;
}

TEST_F(TimingTest, RepaintsEveryFortyMillisecondsByDefault) {
    scope_box scope;
    zelk::run_pending(); // whatever the host shows a new box with
    // The first timed repaint comes a millisecond after creation, then every 40 ms.
    EXPECT_EQ(paints_during(scope, 0.9), 0);
    EXPECT_EQ(paints_during(scope, 0.2), 1);
    EXPECT_EQ(paints_during(scope, 39.8), 0);
    EXPECT_EQ(paints_during(scope, 0.2), 1);
    zelk::advance(9);
    EXPECT_EQ(paints_during(scope, 400), 10);
}

TEST_F(TimingTest, IntervalZeroStopsTheTimedRepaintAndAPositiveOneRestartsIt) {
    scope_box scope;
    zelk::advance(50);
    scope.set("interval", "0");
    zelk::run_pending();
    EXPECT_EQ(paints_during(scope, 200), 0);

    scope.set("interval", "20");
    EXPECT_EQ(paints_during(scope, 19), 0);
    EXPECT_EQ(paints_during(scope, 2), 1);
    EXPECT_EQ(paints_during(scope, 200), 10);
}

TEST_F(TimingTest, ANewPositiveIntervalTakesEffectAtTheNextTick) {
    scope_box scope;
    zelk::advance(50);
    scope.set("interval", "100");
    // One more tick on the old period, then one every 100 ms.
    EXPECT_EQ(paints_during(scope, 40), 1);
    EXPECT_EQ(paints_during(scope, 1000), 10);
}

TEST_F(TimingTest, NegativeIntervalIsClampedToZero) {
    scope_box scope;
    scope.set("interval", "-5");
    EXPECT_EQ(scope.number("interval"), 0);
    zelk::run_pending();
    EXPECT_EQ(paints_during(scope, 200), 0);
}

TEST_F(TimingTest, BangRepaintsWithoutSendingAnything) {
    scope_box scope("norv.scope~ @interval 0");
    zelk::advance(10);
    const int64_t before = zelk::paint_count(scope.view());
    EXPECT_TRUE(zelk::send_message(scope.object(), "bang", {}));
    zelk::run_pending();
    EXPECT_EQ(zelk::paint_count(scope.view()) - before, 1);
    EXPECT_TRUE(scope.sent().empty());
}

TEST_F(TimingTest, FreedWhileItsClocksArePending) {
    scope_box scope;
    zelk::advance(0.5); // both clocks armed, neither fired
    scope.free();
    zelk::advance(100);
    EXPECT_TRUE(zelk::console_lines().empty());
}

TEST_F(TimingTest, FreedWhileDeferredCallsAndSetsArePending) {
    scope_box scope;
    scope.feed(0, constant(0.5));
    zelk::dsp_start();
    zelk::advance(5);
    // Off the main thread, messages and attribute sets wait for the main thread.
    std::thread other([&] {
        zelk::send_message(scope.object(), "bang", {});
        zelk::attr_set(scope.object(), "line_width", zelk::parse_atoms("3"));
        zelk::attr_set(scope.object(), "samples", zelk::parse_atoms("100"));
    });
    other.join();
    scope.free();
    zelk::advance(100);
    for (const auto& line : zelk::console_lines()) ADD_FAILURE() << line.text;
}

TEST_F(TimingTest, DeferredSetsAreAppliedOnTheMainThread) {
    scope_box scope;
    std::thread other([&] { zelk::attr_set(scope.object(), "samples", zelk::parse_atoms("100")); });
    other.join();
    zelk::run_pending();
    EXPECT_EQ(scope.number("samples"), 100);
}

// The redraw tick runs on the scheduler thread and reads "interval" there at every tick: the
// default applied while the box was being built keeps it repainting (a tick that read 0 would stop
// it for good), and each value the main thread sets afterwards is the one it re-arms by. Run under
// ThreadSanitizer by the threads kind.
TEST_F(TimingTest, RedrawTicksInRealTimeFollowInterval) {
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    // Waits, however slowly a loaded or checked build runs, until the box has painted `more`
    // times since `since`; false after ten seconds.
    auto paints_reach = [](scope_box& scope, int64_t since, int64_t more) {
        for (int turn = 0; turn < 1000; ++turn) {
            if (zelk::paint_count(scope.view()) - since >= more) return true;
            zelk::run_for(10);
        }
        return false;
    };
    for (const char* text : {"norv.scope~", "norv.benchscope~"}) {
        scope_box scope(text);
        EXPECT_TRUE(paints_reach(scope, zelk::paint_count(scope.view()), 2)) << text << ": the default repaints";
        scope.set("interval", "10");
        EXPECT_TRUE(paints_reach(scope, zelk::paint_count(scope.view()), 5)) << text << ": 10 ms repaints";
        scope.set("interval", "0");
        // A tick under way when it was set may still repaint once; then the box stays as it is.
        int64_t stopped = zelk::paint_count(scope.view());
        for (int turn = 0; turn < 100; ++turn) {
            zelk::run_for(50);
            const int64_t now = zelk::paint_count(scope.view());
            if (now == stopped) break;
            stopped = now;
        }
        zelk::run_for(200);
        EXPECT_EQ(zelk::paint_count(scope.view()), stopped) << text << ": 0 stops the repaint";
        scope.free();
    }
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);
}

TEST_F(TimingTest, FreedWhileRunningInRealTime) {
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    {
        scope_box scope;
        scope.feed(0, constant(0.5));
        zelk::dsp_start();
        // Until the scheduler thread has painted and the audio thread delivered (however slowly
        // a checked build runs), then for a while more with both under way.
        for (int turn = 0; turn < 500 && (zelk::paint_count(scope.view()) == 0 || zelk::frames_processed() == 0);
             ++turn)
            zelk::run_for(10);
        zelk::run_for(30);
        EXPECT_GT(zelk::paint_count(scope.view()), 0);
        zelk::dsp_stop();
        const int64_t frames = zelk::frames_processed();
        EXPECT_GT(frames, 0);
        scope.free();
        zelk::run_for(10);
        // Nothing reaches the freed box: no block, no outlet message, no console line.
        EXPECT_EQ(zelk::frames_processed(), frames);
        EXPECT_EQ(zelk::held_outlet_messages(), 0u);
        for (const auto& line : zelk::console_lines()) ADD_FAILURE() << line.text;
    }
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);
}

} // namespace
} // namespace scope_test
