// Timers and queues in virtual time, and an object freed while work for it is still pending.
#include "tests/framework_io/probe_fixture.h"

#include <thread>
#include <vector>

using namespace quaddle::mirt;

using Scheduling = probe_test;

TEST_F(Scheduling, TimerRearmingItselfTicksAtEachPeriod) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    // Ticks are logged in absolute virtual time, which need not be zero when a test starts, so
    // they are compared relative to this.
    const double t0 = zelk::now_ms();

    ASSERT_TRUE(zelk::send_message(o, "start", {zelk::float_atom(5.0), zelk::long_atom(4)}));
    // The four ticks fall at 5, 10, 15 and 20 ms. Running on to 50 ms would expose a fifth.
    zelk::advance(50.0);

    const auto& ticks = probe::probe_log().tick_times;
    ASSERT_EQ(ticks.size(), 4u) << "one tick per delay, four delays";
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i] - t0, 5.0 * static_cast<double>(i + 1));
}

TEST_F(Scheduling, StoppingCancelsATickAndIsHarmlessWhenIdle) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    p.ticker.stop(); // idle: nothing happens
    zelk::advance(10.0);
    EXPECT_TRUE(probe::probe_log().tick_times.empty());

    ASSERT_TRUE(zelk::send_message(o, "start", {zelk::float_atom(5.0), zelk::long_atom(10)}));
    // Passes the tick at 5 ms but not the next one at 10 ms, so the timer is armed when it is
    // stopped.
    zelk::advance(7.0);
    ASSERT_EQ(probe::probe_log().tick_times.size(), 1u);
    p.ticker.stop();
    zelk::advance(50.0);
    EXPECT_EQ(probe::probe_log().tick_times.size(), 1u);

    p.ticker.delay(1.0); // a stopped timer can be armed again
    // Only 1 ms passes, less than the 5 ms period, so even a timer that re-arms itself can add
    // just one tick.
    zelk::advance(1.0);
    EXPECT_EQ(probe::probe_log().tick_times.size(), 2u);
}

TEST_F(Scheduling, QueueSetThreeTimesRunsOnce) {
    void* const o = make();
    ASSERT_NE(o, nullptr);

    ASSERT_TRUE(zelk::send_message(o, "poke", {}));
    EXPECT_EQ(probe::probe_log().queue_runs, 0) << "a queue runs later, never inside set()";
    zelk::run_pending();
    EXPECT_EQ(probe::probe_log().queue_runs, 1);
    // Nothing was set since the last run, so this pass must find no work left over from the
    // repeated set() calls.
    zelk::run_pending();
    EXPECT_EQ(probe::probe_log().queue_runs, 1) << "idle again after its run";

    ASSERT_TRUE(zelk::send_message(o, "poke", {}));
    zelk::run_pending();
    EXPECT_EQ(probe::probe_log().queue_runs, 2);
}

TEST_F(Scheduling, NothingPendingReachesAFreedObject) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    // Three kinds of work are left waiting for one object: a timer tick due at 2 ms, a queue run
    // and a deferred call.
    ASSERT_TRUE(zelk::send_message(o, "start", {zelk::float_atom(2.0), zelk::long_atom(100)}));
    p.poker.set();
    std::thread elsewhere{[&] { p.later.call(atoms{}, -1); }}; // off the main thread: deferred
    // The thread uses the object by reference, so it has to finish before the object is freed.
    elsewhere.join();

    // From here on p and o dangle, so the checks read only the log, which is kept outside the
    // object. Releasing also takes the object off the fixture's list, or the tear-down would free
    // it a second time.
    release(o);
    zelk::advance(50.0);
    zelk::run_pending();

    EXPECT_TRUE(probe::probe_log().tick_times.empty());
    EXPECT_EQ(probe::probe_log().queue_runs, 0);
    EXPECT_EQ(probe::probe_log().deferred_runs, 0);
    EXPECT_TRUE(console_errors().empty());
}

TEST_F(Scheduling, ADeferredCallRunsOnTheMainThreadLater) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    // The caller gets an empty result, because the function has not run when call() returns.
    std::thread elsewhere{[&] { EXPECT_TRUE(p.later.call(atoms{}, -1).empty()); }};
    elsewhere.join();
    // The thread has ended by now, so a count of zero shows that it did not run the function
    // itself.
    EXPECT_EQ(probe::probe_log().deferred_runs, 0);
    zelk::run_pending();
    EXPECT_EQ(probe::probe_log().deferred_runs, 1);
}
