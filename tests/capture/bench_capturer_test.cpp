// The bench trigger strategy on short, hand-made signals: each test reads as one example of its
// rules. The fuzz target bench_capturer_fuzz checks the same rules against a model on random ones.

#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "tests/capture/test_scope.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<double>;

class StateLog : public ScopeBenchListener {
public:
    void trigger_state_changed(bench_trigger_state state) override {
        names += std::string(names.empty() ? "" : " ") + bench_trigger_state_name(state);
    }
    std::string names;
};

class BenchCapturer : public testing::Test {
protected:
    void feed(const Samples& values) {
        for (double v : values) capturer.process(v, v);
    }
    Samples shown() const {
        Samples out;
        for (std::uint64_t i = 0; i < capturer.shown_length(); ++i)
            out.push_back(capturer.get(static_cast<std::int32_t>(i)));
        return out;
    }
    void set_trigger(double threshold, double hysteresis, std::uint64_t holdoff = 0,
                     bench_trigger_direction direction = bench_trigger_direction::up) {
        capturer.set_trigger({threshold, direction, hysteresis, holdoff, 1000});
    }

    TestScope scope;
    StateLog states;
    ScopeBenchCapturer capturer{&scope, &states};
};

TEST_F(BenchCapturer, PreTriggerSamplesBeforeTheStartCountAsZero) {
    capturer.resize(4);
    capturer.set_position(0.5); // P = 2, Q = 2
    set_trigger(0.0, 0.0);
    feed({-1, 3}); // fires at 3: captures the sample before the start, -1, 3 and the next one
    EXPECT_EQ(scope.bangs, 1);
    EXPECT_EQ(shown(), (Samples{0, 0, 0, 0})); // not complete yet
    feed({5});
    EXPECT_EQ(shown(), (Samples{0, -1, 3, 5}));
    EXPECT_TRUE(capturer.shown_triggered());
    EXPECT_EQ(capturer.shown_trigger_index(), 2u);
    EXPECT_EQ(states.names, "triggered");
}

TEST_F(BenchCapturer, TriggerPositionPlacesTheTriggeringSample) {
    struct position_case {
        double position;
        Samples shown; // the trigger is the sample 10
    };
    for (const position_case& c : {position_case{0.0, {10, 11, 12, 13}}, position_case{0.25, {-1, 10, 11, 12}},
                                   position_case{0.75, {-3, -2, -1, 10}}, position_case{1.0, {-3, -2, -1, 10}},
                                   position_case{std::nan(""), {10, 11, 12, 13}}}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        bench.resize(4);
        bench.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        // Handed over again before every sample, as the scope does at every drain: an unchanged
        // position must not start the capture over.
        for (double v : {-4, -3, -2, -1, 10, 11, 12, 13}) {
            bench.set_position(c.position);
            bench.process(v, v);
        }
        Samples got;
        for (std::int32_t i = 0; i < 4; ++i) got.push_back(bench.get(i));
        EXPECT_EQ(got, c.shown) << "position " << c.position;
    }
}

TEST_F(BenchCapturer, HysteresisIgnoresNoiseAroundTheThreshold) {
    capturer.resize(2);
    capturer.set_position(0.0);
    // Noise of +-0.1 around 0 between two real rising edges.
    const Samples noisy{-1, 1, 0.1, -0.1, 0.1, 0.1, -0.1, 0.1, 0.1, -1, 1};
    set_trigger(0.0, 0.0);
    feed(noisy);
    EXPECT_EQ(scope.bangs, 4); // every rise of the noise fires
    TestScope quiet_owner;
    ScopeBenchCapturer steady{&quiet_owner, &states};
    steady.resize(2);
    steady.set_position(0.0);
    steady.set_trigger({0.0, bench_trigger_direction::up, 0.2, 0, 1000});
    for (double v : noisy) steady.process(v, v);
    EXPECT_EQ(quiet_owner.bangs, 2); // only the two real edges
}

TEST(BenchCapturerDirections, ASignalStartingAboveTheThresholdWaitsForTheBand) {
    struct direction_case {
        bench_trigger_direction direction;
        std::size_t fires_at;
    };
    // Threshold 0, hysteresis 0.5: the band is -0.5 to 0.5.
    const Samples signal{1, 1, 0.3, -0.3, 0.3, -0.6, 0.3, 0.3};
    for (const direction_case& c :
         {direction_case{bench_trigger_direction::up, 6}, direction_case{bench_trigger_direction::down, 3},
          direction_case{bench_trigger_direction::both, 3}}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        bench.resize(2);
        bench.set_trigger({0.0, c.direction, 0.5, 0, 1000});
        std::size_t first_bang = signal.size();
        for (std::size_t i = 0; i < signal.size(); ++i) {
            bench.process(signal[i], signal[i]);
            if (owner.bangs == 1 && first_bang == signal.size()) first_bang = i;
        }
        EXPECT_EQ(first_bang, c.fires_at) << "direction " << static_cast<int>(c.direction);
    }
}

TEST_F(BenchCapturer, HoldoffDelaysTheNextTrigger) {
    capturer.resize(2);
    capturer.set_position(0.0); // Q = 2
    set_trigger(0.0, 0.0, 4);
    // Rising edges at samples 1, 3, 5 and 7: the holdoff of 4 re-arms at 5, which must see a
    // sample at or below 0 first, so the next trigger is 7.
    feed({-1, 1, -1, 1, -1, 1, -1, 1});
    EXPECT_EQ(scope.bangs, 2);
    EXPECT_EQ(states.names, "triggered armed triggered");
}

TEST_F(BenchCapturer, AutoRunsFreeWhenNothingTriggersAndReturnsOnATrigger) {
    capturer.resize(3);
    capturer.set_position(0.0);
    capturer.set_trigger({5.0, bench_trigger_direction::up, 0.0, 0, 4}); // not reached before the 6
    feed({1, 2, 3});
    EXPECT_EQ(states.names, "");
    feed({4}); // max(timeout 4, N 3) quiet samples: shows the latest three
    EXPECT_EQ(states.names, "auto");
    EXPECT_EQ(shown(), (Samples{2, 3, 4}));
    EXPECT_FALSE(capturer.shown_triggered());
    EXPECT_EQ(scope.bangs, 0);
    feed({5, 5});
    EXPECT_EQ(shown(), (Samples{2, 3, 4}));
    feed({4.5}); // N samples later
    EXPECT_EQ(shown(), (Samples{5, 5, 4.5}));
    feed({6, 7, 8}); // fires at 6
    EXPECT_EQ(states.names, "auto triggered");
    EXPECT_EQ(shown(), (Samples{6, 7, 8}));
    EXPECT_TRUE(capturer.shown_triggered());
}

TEST_F(BenchCapturer, NormalKeepsTheLastCapture) {
    capturer.resize(2);
    capturer.set_position(0.0);
    capturer.set_mode(bench_trigger_mode::normal);
    capturer.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 2});
    feed({-1, 1, 2});
    for (int i = 0; i < 100; ++i) feed({-0.5});
    EXPECT_EQ(shown(), (Samples{1, 2}));
    EXPECT_EQ(states.names, "triggered armed");
}

TEST_F(BenchCapturer, SingleHoldsOneCaptureUntilArmed) {
    capturer.resize(2);
    capturer.set_position(0.0);
    capturer.set_mode(bench_trigger_mode::single);
    set_trigger(0.0, 0.0);
    feed({-1, 1, 2, -1, 3, 4});
    EXPECT_EQ(scope.bangs, 1);
    EXPECT_EQ(shown(), (Samples{1, 2}));
    EXPECT_EQ(states.names, "triggered stopped");
    capturer.bang(); // arms
    feed({-1, 5, 6});
    EXPECT_EQ(shown(), (Samples{5, 6}));
    EXPECT_EQ(states.names, "triggered stopped armed triggered stopped");
}

TEST_F(BenchCapturer, BangForcesATriggerAtTheNextSample) {
    capturer.resize(2);
    capturer.set_position(0.5);
    capturer.set_mode(bench_trigger_mode::normal);
    set_trigger(10.0, 0.0);
    feed({1});
    capturer.bang();
    feed({2, 3});
    EXPECT_EQ(scope.bangs, 1);
    EXPECT_EQ(shown(), (Samples{1, 2}));
}

TEST_F(BenchCapturer, ResizingMidCaptureStartsOverAndKeepsTheShownCaptureAtItsOwnLength) {
    struct resize_case {
        std::uint64_t new_size;
        Samples next; // the first capture of the new length
    };
    for (const resize_case& c : {resize_case{4, {-1, 11, 12, 13}}, resize_case{2, {11, 12}}}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        bench.resize(3);
        bench.set_position(0.0);
        bench.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        const auto feed_it = [&](const Samples& values) {
            for (double v : values) bench.process(v, v);
        };
        const auto shown_now = [&] {
            Samples out;
            for (std::uint64_t i = 0; i < bench.shown_length(); ++i)
                out.push_back(bench.get(static_cast<std::int32_t>(i)));
            return out;
        };
        feed_it({-1, 1, 2, 3, -1, 7}); // a capture of 1, 2, 3 shown, then a trigger at 7
        bench.resize(c.new_size);
        EXPECT_EQ(bench.size(), c.new_size);
        // Neither squeezed into the left part with zeros after it, nor cut.
        EXPECT_EQ(shown_now(), (Samples{1, 2, 3})) << "to " << c.new_size;
        EXPECT_EQ(bench.drawing_buffer().size(), 3u);
        feed_it({8, 9, 10}); // the trigger at 7 was dropped: nothing new until the next one
        EXPECT_EQ(shown_now(), (Samples{1, 2, 3})) << "to " << c.new_size;
        EXPECT_EQ(owner.bangs, 2);
        bench.set_position(0.25); // P = 1 of 4, 0 of 2
        feed_it({-1, 11, 12, 13});
        EXPECT_EQ(shown_now(), c.next) << "to " << c.new_size;
        EXPECT_EQ(bench.shown_samples().size(), c.new_size);
    }
}

// A bang that left is followed by its capture: neither a force nor an arm that comes while the
// capture is still filling throws it away.
TEST(BenchCapturerForce, AForceWhileACaptureFillsIsDroppedAndThatCaptureShown) {
    for (bench_trigger_mode mode : {bench_trigger_mode::automatic, bench_trigger_mode::normal}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        bench.resize(4);
        bench.set_position(0.0); // Q = 4
        bench.set_mode(mode);
        bench.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        bench.process(-1, -1);
        bench.process(1, 1); // fires: 1, 2, 3, 4 to come
        bench.process(2, 2);
        bench.bang(); // while 3 and 4 are still to come
        bench.process(3, 3);
        bench.process(4, 4);
        EXPECT_EQ(owner.bangs, 1) << static_cast<int>(mode);
        Samples got;
        for (std::int32_t i = 0; i < 4; ++i) got.push_back(bench.get(i));
        EXPECT_EQ(got, (Samples{1, 2, 3, 4})) << static_cast<int>(mode);
        EXPECT_TRUE(bench.shown_triggered());
        // Once it is shown, a force fires again at the next sample.
        bench.bang();
        for (double v : {5, 6, 7, 8}) bench.process(v, -1);
        EXPECT_EQ(owner.bangs, 2);
        got.clear();
        for (std::int32_t i = 0; i < 4; ++i) got.push_back(bench.get(i));
        EXPECT_EQ(got, (Samples{5, 6, 7, 8})) << static_cast<int>(mode);
    }
}

TEST(BenchCapturerForce, AnArmWhileTheSingleCaptureFillsArmsForTheNextOne) {
    for (bool by_bang : {false, true}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        bench.resize(3);
        bench.set_position(0.0);
        bench.set_mode(bench_trigger_mode::single);
        bench.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        const auto feed_it = [&](const Samples& values) {
            for (double v : values) bench.process(v, v);
        };
        const auto shown_now = [&] {
            Samples out;
            for (std::int32_t i = 0; i < 3; ++i) out.push_back(bench.get(i));
            return out;
        };
        feed_it({-1, 1, 2});
        by_bang ? bench.bang() : bench.arm();
        feed_it({3});
        EXPECT_EQ(shown_now(), (Samples{1, 2, 3})) << (by_bang ? "bang" : "arm");
        EXPECT_EQ(log.names, "triggered stopped armed");
        feed_it({-1, 5, 6, 7, -1, 9, 9, 9}); // the arm's own capture, then nothing more
        EXPECT_EQ(shown_now(), (Samples{5, 6, 7}));
        EXPECT_EQ(owner.bangs, 2);
        EXPECT_EQ(log.names, "triggered stopped armed triggered stopped");
    }
}

} // namespace

namespace {

TEST(BenchCapturerReentry, AResizeAnsweringTheBangLeavesACapturerThatKeepsWorking) {
    for (std::uint64_t next : {2u, 7u, 4096u}) {
        TestScope owner;
        StateLog log;
        ScopeBenchCapturer bench{&owner, &log};
        // A patch that answers the bang at once with a new "samples", as a message box can.
        owner.on_bang = [&bench, next] { bench.resize(next); };
        bench.resize(5);
        bench.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        // Long enough for a capture of the new length to be shown.
        for (std::uint64_t i = 0; i < 50 + 2 * next; ++i)
            bench.process(i % 3 == 0 ? -1.0 : 1.0, i % 3 == 0 ? -1.0 : 1.0);
        EXPECT_EQ(bench.size(), next);
        EXPECT_GT(owner.bangs, 1) << "size " << next;
        EXPECT_EQ(bench.drawing_buffer().size(), next);
    }
}

} // namespace
