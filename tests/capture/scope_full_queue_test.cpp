// The transport when its preallocated FIFOs are full: frames are dropped whole, counted and
// reported once per overload, and every frame that gets in keeps its own trigger value.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "tests/capture/test_scope.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Frames a FIFO of the transport's capacity holds with the consumer parked on its first block.
constexpr std::uint64_t ring_holds = 865 * 511;

class ScopeFullQueue : public testing::Test {
protected:
    TestScope scope;
    RecordingCapturer& recorder = record_pairs(scope);

    void push(std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t i = first; i < first + count; ++i) scope.push(static_cast<double>(i), trigger_of(i));
    }
    void push_block(std::uint64_t first) {
        double values[64];
        double triggers[64];
        for (std::uint64_t k = 0; k < 64; ++k) {
            values[k] = static_cast<double>(first + k);
            triggers[k] = trigger_of(first + k);
        }
        scope.push_block(values, triggers, 64);
    }
    // The recorded pairs are exactly these frames, in this order, each with its own trigger value.
    void expect_recorded(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
        std::vector<std::pair<double, double>> expected;
        for (const auto& [first, count] : runs) {
            for (std::uint64_t i = first; i < first + count; ++i)
                expected.emplace_back(static_cast<double>(i), trigger_of(i));
        }
        ASSERT_EQ(recorder.pairs.size(), expected.size());
        EXPECT_TRUE(recorder.pairs == expected); // compared whole, printed only if it fails
    }
};

TEST_F(ScopeFullQueue, DropsFramesWholeReportsThemOnceAndTakesTheNextOnes) {
    push(0, ring_holds);
    push_block(ring_holds); // no room: every frame of the block dropped
    push(ring_holds + 64, 3);
    scope.feed_queued_pairs();
    EXPECT_EQ(scope.take_dropped_frames(), 67u);
    EXPECT_EQ(scope.take_dropped_frames(), 0u); // reported once
    push_block(ring_holds + 67);
    scope.feed_queued_pairs();
    EXPECT_EQ(scope.take_dropped_frames(), 0u);
    expect_recorded({{0, ring_holds}, {ring_holds + 67, 64}});
}

TEST_F(ScopeFullQueue, AnOverloadThatLastsIsReportedOnceUntilADrainFindsNoDrops) {
    // While "active" is off the drain keeps the most recent backlog_limit pairs, which leaves less
    // room than 2000 frames: every one of these drains finds new drops.
    scope.active = false;
    push(0, ring_holds + 10);
    scope.feed_queued_pairs();
    EXPECT_EQ(scope.take_dropped_frames(), 10u);
    std::uint64_t pushed = ring_holds + 10;
    for (int drain = 0; drain < 3; ++drain, pushed += 2000) {
        push(pushed, 2000);
        scope.feed_queued_pairs();
        EXPECT_EQ(scope.take_dropped_frames(), 0u) << "drain " << drain;
    }
    scope.active = true;
    scope.feed_queued_pairs(); // empties the queues and finds no new drops: the overload is over
    EXPECT_EQ(scope.take_dropped_frames(), 0u);
    push(pushed, ring_holds + 5);
    scope.feed_queued_pairs();
    EXPECT_EQ(scope.take_dropped_frames(), 5u);
}

TEST_F(ScopeFullQueue, TriggerValueHeldBackGoesInBeforeTheNextFrame) {
    // One filler ahead in the trigger FIFO makes it fill one frame before the value FIFO.
    ASSERT_TRUE(scope.trigger_fifo.try_enqueue(-1e9));
    push(0, ring_holds); // the last frame's value is in, its trigger value held back
    push(ring_holds, 2); // dropped whole: the held trigger value still does not fit
    double filler = 0.0;
    ASSERT_TRUE(scope.trigger_fifo.try_dequeue(filler));
    scope.feed_queued_pairs(); // the last frame waits for its trigger value
    push(ring_holds + 2, 1);
    scope.feed_queued_pairs();
    EXPECT_EQ(scope.take_dropped_frames(), 2u);
    expect_recorded({{0, ring_holds}, {ring_holds + 2, 1}});
}

} // namespace
