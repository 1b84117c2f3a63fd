// The sample transport of the scope: push and push_block on the producer side, drain into the
// capturer, and the sizing of the drawing columns.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"
#include "tests/capture/test_scope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<double, double>>;

// Frames first..first+count-1, each value i with trigger_of(i).
Pairs frames(std::uint64_t first, std::uint64_t count) {
    Pairs out;
    for (std::uint64_t i = first; i < first + count; ++i) out.emplace_back(static_cast<double>(i), trigger_of(i));
    return out;
}

void push_frames(TestScope& scope, std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t i = first; i < first + count; ++i) scope.push(static_cast<double>(i), trigger_of(i));
}

// The same frames as one push_block call, as the perform routine makes it.
void push_frames_as_block(TestScope& scope, std::uint64_t first, std::uint64_t count) {
    std::vector<double> values;
    std::vector<double> triggers;
    for (std::uint64_t i = first; i < first + count; ++i) {
        values.push_back(static_cast<double>(i));
        triggers.push_back(trigger_of(i));
    }
    scope.push_block(values.data(), triggers.data(), count);
}

// Fillers queued ahead of the frames in one FIFO make it reach its block ends at other frames
// than the other FIFO; the test takes them out again before the drain could see them.
void queue_fillers(quaddle::mirt::block_fifo<double>& fifo, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(fifo.try_enqueue(-1e9));
}
void remove_fillers(quaddle::mirt::block_fifo<double>& fifo, std::uint64_t count) {
    double v = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        ASSERT_TRUE(fifo.try_dequeue(v));
        ASSERT_EQ(v, -1e9);
    }
}

std::vector<double> shown(const ScopeCapturer& c) {
    std::vector<double> out;
    for (std::uint64_t i = 0; i < c.size(); ++i) out.push_back(c.get(static_cast<std::int32_t>(i)));
    return out;
}

class ScopeDrain : public testing::Test {
protected:
    TestScope scope;
};

TEST_F(ScopeDrain, FeedsEveryPairInArrivalOrder) {
    RecordingCapturer& recorder = record_pairs(scope);
    push_frames(scope, 0, 3000);
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 3000));
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs.size(), 3000u);
}

// The drain picks the strategy by the capturer's class, whatever else the capturer is: in either
// mode a capturer of neither class is replaced before anything is fed, and the pairs go to the
// new one.
TEST_F(ScopeDrain, ACapturerOfNeitherStrategyClassIsReplacedInEitherMode) {
    for (const scope_mode mode : {scope_mode::history, scope_mode::trigger}) {
        TestScope owner;
        owner.mode = mode;
        owner.sample_count = 8;
        const RecordingCapturer& recorder = record_pairs(owner);
        push_frames(owner, 0, 3);
        const ScopeCapturer* const foreign = &recorder;
        owner.drain();
        EXPECT_NE(owner.capturer.get(), foreign) << static_cast<int>(mode);
        const bool is_trigger = dynamic_cast<const ScopeTriggerCapturer*>(owner.capturer.get()) != nullptr;
        EXPECT_EQ(is_trigger, mode == scope_mode::trigger);
        EXPECT_EQ(owner.capturer->size(), 8u);
    }
}

TEST_F(ScopeDrain, TriggerValueFromTheSecondInputSelectsTheCapturedValues) {
    scope.mode = scope_mode::trigger;
    scope.sample_count = 3;
    for (int i = 0; i < 10; ++i) scope.push(10.0 + i, i == 4 ? 1.0 : -1.0);
    scope.drain();
    EXPECT_EQ(scope.bangs, 1);
    EXPECT_EQ(shown(*scope.capturer), (std::vector<double>{14, 15, 16}));
}

TEST_F(ScopeDrain, ModeSwitchReplacesTheCapturerAndFeedsItThePendingPairs) {
    scope.sample_count = 3;
    scope.resize_capture(3);
    const std::size_t column_count = scope.columns.size();
    for (int i = 0; i < 6; ++i) scope.push(i, i == 1 ? 1.0 : -1.0);

    scope.mode = scope_mode::trigger;
    scope.sample_count = 5; // the new capturer takes the current "samples"
    scope.drain();
    ASSERT_NE(dynamic_cast<ScopeTriggerCapturer*>(scope.capturer.get()), nullptr);
    EXPECT_EQ(scope.capturer->size(), 5u);
    EXPECT_EQ(scope.bangs, 1); // the pairs queued before the switch reached the trigger capturer
    EXPECT_EQ(scope.columns.size(), column_count);

    scope.mode = scope_mode::history;
    for (int i = 0; i < 7; ++i) scope.push(100 + i, 0.0);
    scope.drain();
    ASSERT_NE(dynamic_cast<ScopeHistoryCapturer*>(scope.capturer.get()), nullptr);
    EXPECT_EQ(shown(*scope.capturer), (std::vector<double>{102, 103, 104, 105, 106}));
}

TEST_F(ScopeDrain, BangAnsweredWithANewSampleCountResizesTheCaptureMidRun) {
    // Every bang comes back as a "samples" change, alternately emptying the capture and making it
    // longer, within runs of several hundred pairs: the capturer must follow each size at once.
    scope.mode = scope_mode::trigger;
    scope.sample_count = 4;
    scope.on_bang = [this] {
        scope.sample_count = scope.bangs % 2 == 1 ? 0 : 8;
        scope.resize_capture(scope.sample_count);
    };
    for (int i = 0; i < 2000; ++i) scope.push(i, i % 100 == 0 ? 1.0 : -1.0);
    scope.drain();
    EXPECT_EQ(scope.bangs, 20);
    EXPECT_EQ(shown(*scope.capturer), (std::vector<double>{1900, 1901, 1902, 1903, 1904, 1905, 1906, 1907}));
}

TEST_F(ScopeDrain, EmptyDrainStillFollowsTheMode) {
    scope.mode = scope_mode::trigger;
    scope.sample_count = 4;
    scope.drain();
    ASSERT_NE(dynamic_cast<ScopeTriggerCapturer*>(scope.capturer.get()), nullptr);
    EXPECT_EQ(scope.capturer->size(), 4u);
    ScopeCapturer* const current = scope.capturer.get();
    scope.drain();
    EXPECT_EQ(scope.capturer.get(), current); // same kind: kept, not rebuilt
}

TEST_F(ScopeDrain, InactiveConsumesNothingThenFeedsTheBacklogInOrder) {
    RecordingCapturer& recorder = record_pairs(scope);
    scope.active = false;
    push_frames(scope, 0, 500);
    scope.feed_queued_pairs();
    push_frames(scope, 500, 500);
    scope.feed_queued_pairs();
    EXPECT_TRUE(recorder.pairs.empty());
    scope.active = true;
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 1000));
}

TEST_F(ScopeDrain, InactiveStillFollowsTheMode) {
    scope.active = false;
    scope.mode = scope_mode::trigger;
    scope.push(1.0, 1.0);
    scope.drain();
    ASSERT_NE(dynamic_cast<ScopeTriggerCapturer*>(scope.capturer.get()), nullptr);
    EXPECT_EQ(scope.bangs, 0);
}

TEST_F(ScopeDrain, InactiveBacklogKeepsOnlyTheMostRecentPairs) {
    RecordingCapturer& recorder = record_pairs(scope);
    const std::uint64_t limit = norv_scope_base::backlog_limit;
    scope.active = false;
    push_frames(scope, 0, limit + 1000);
    scope.feed_queued_pairs();
    scope.feed_queued_pairs(); // nothing new: nothing more is discarded
    push_frames(scope, limit + 1000, 10);
    scope.feed_queued_pairs();
    scope.active = true;
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs.size(), limit);
    EXPECT_EQ(recorder.pairs.front(), frames(1010, 1).front());
    EXPECT_TRUE(recorder.pairs == frames(1010, limit)); // compared whole, printed only if it fails
}

TEST_F(ScopeDrain, ValueWhoseTriggerLagsWaitsForIt) {
    RecordingCapturer& recorder = record_pairs(scope);
    push_frames(scope, 0, 2);
    // The audio thread has queued frame 2's value but not yet its trigger value.
    ASSERT_TRUE(scope.value_fifo.enqueue(2.0));
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 2));
    ASSERT_TRUE(scope.trigger_fifo.enqueue(trigger_of(2)));
    push_frames(scope, 3, 1);
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 4));
}

TEST_F(ScopeDrain, PairsTakenBeforeTheyWereCountedDoNotEmptyALaterBacklog) {
    // The audio thread counts a pair just after queuing it, so an active drain may take pairs the
    // count does not show yet. A later inactive drain must not read that as a huge backlog.
    RecordingCapturer& recorder = record_pairs(scope);
    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(scope.value_fifo.enqueue(static_cast<double>(i)));
        ASSERT_TRUE(scope.trigger_fifo.enqueue(trigger_of(i)));
    }
    scope.feed_queued_pairs();
    scope.active = false;
    push_frames(scope, 3, 2);
    scope.feed_queued_pairs();
    scope.active = true;
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 5));
}

TEST_F(ScopeDrain, TriggerValuesWithoutTheirValuesAreNeverFed) {
    // push never leaves the trigger FIFO ahead; should it be, the spare trigger values belong to
    // no value and are dropped, and pairing starts afresh with the next frame.
    RecordingCapturer& recorder = record_pairs(scope);
    for (std::uint64_t i = 0; i < 5; ++i) {
        if (i < 3) {
            ASSERT_TRUE(scope.value_fifo.enqueue(static_cast<double>(i)));
        }
        ASSERT_TRUE(scope.trigger_fifo.enqueue(trigger_of(i)));
    }
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 3));
    push_frames(scope, 5, 10);
    scope.feed_queued_pairs();
    Pairs expected = frames(0, 3);
    const Pairs later = frames(5, 10);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(recorder.pairs, expected);
}

TEST_F(ScopeDrain, InactiveBacklogCountsThePairsOfWholeBlocks) {
    RecordingCapturer& recorder = record_pairs(scope);
    const std::uint64_t limit = norv_scope_base::backlog_limit;
    scope.active = false;
    std::uint64_t pushed = 0;
    for (; pushed + 64 <= limit + 1000; pushed += 64) push_frames_as_block(scope, pushed, 64);
    scope.feed_queued_pairs();
    scope.active = true;
    scope.feed_queued_pairs();
    ASSERT_EQ(recorder.pairs.size(), limit);
    EXPECT_TRUE(recorder.pairs == frames(pushed - limit, limit)); // compared whole, printed only if it fails
}

struct block_case {
    const char* name;
    std::uint64_t frames;          // per push_block call
    std::uint64_t value_fillers;   // queued ahead in the value FIFO
    std::uint64_t trigger_fillers; // queued ahead in the trigger FIFO
};

void PrintTo(const block_case& c, std::ostream* os) { *os << c.name; }

class ScopePushBlock : public testing::TestWithParam<block_case> {};

// Through block ends of both FIFOs, together or apart, then with a drain after every third block:
// the capturer gets exactly the pairs that frame-by-frame pushes give.
TEST_P(ScopePushBlock, QueuesWhatPushWould) {
    const block_case c = GetParam();
    TestScope scope;
    RecordingCapturer& recorder = record_pairs(scope);
    queue_fillers(scope.value_fifo, c.value_fillers);
    queue_fillers(scope.trigger_fifo, c.trigger_fillers);
    bool fillers_queued = true;
    const auto drain = [&] {
        if (fillers_queued) {
            remove_fillers(scope.value_fifo, c.value_fillers);
            remove_fillers(scope.trigger_fifo, c.trigger_fillers);
            fillers_queued = false;
        }
        scope.feed_queued_pairs();
    };
    constexpr std::uint64_t undrained = 2500; // several block ends in each FIFO before any drain
    constexpr std::uint64_t total = 6000;
    std::uint64_t pushed = 0;
    for (std::uint64_t block = 1; pushed < total; ++block) {
        const std::uint64_t n = std::min(c.frames, total - pushed);
        push_frames_as_block(scope, pushed, n);
        pushed += n;
        if (pushed >= undrained && block % 3 == 0) drain();
    }
    drain();
    EXPECT_EQ(recorder.pairs.size(), total);
    EXPECT_TRUE(recorder.pairs == frames(0, total)); // compared whole, printed only if it fails
}

INSTANTIATE_TEST_SUITE_P(Blocks, ScopePushBlock,
                         testing::Values(block_case{"transport_block", 64, 0, 0}, block_case{"single_frames", 1, 0, 0},
                                         block_case{"value_block_ends_earlier", 64, 100, 0},
                                         block_case{"trigger_block_ends_earlier", 64, 0, 37},
                                         block_case{"odd_block", 100, 5, 300},
                                         block_case{"whole_fifo_block", 511, 3, 0},
                                         block_case{"longer_than_a_fifo_block", 2048, 0, 200}),
                         [](const testing::TestParamInfo<block_case>& info) { return std::string(info.param.name); });

TEST(ScopePushBlockEmpty, QueuesNothing) {
    TestScope scope;
    RecordingCapturer& recorder = record_pairs(scope);
    scope.push_block(nullptr, nullptr, 0);
    push_frames_as_block(scope, 0, 3);
    scope.feed_queued_pairs();
    EXPECT_EQ(recorder.pairs, frames(0, 3));
}

struct column_case {
    double box_width;
    std::uint64_t capture_length;
    std::size_t columns;
};

void PrintTo(const column_case& c, std::ostream* os) {
    *os << "box width " << c.box_width << ", capture length " << c.capture_length;
}

class ScopeColumns : public testing::TestWithParam<column_case> {};

TEST_P(ScopeColumns, AreTheSmallerOfBoxWidthAndCaptureLength) {
    const column_case c = GetParam();
    TestScope scope;
    scope.box_width = c.box_width;
    scope.resize_capture(c.capture_length);
    EXPECT_EQ(scope.capturer->size(), c.capture_length);
    EXPECT_EQ(scope.columns.size(), c.columns);
}

INSTANTIATE_TEST_SUITE_P(Widths, ScopeColumns,
                         testing::Values(column_case{184, 44100, 184}, column_case{184, 100, 100},
                                         column_case{184.9, 1000, 184}, column_case{200, 200, 200},
                                         column_case{184, 0, 0}, column_case{0.5, 100, 0}, column_case{-5, 100, 0},
                                         column_case{std::numeric_limits<double>::quiet_NaN(), 100, 0},
                                         column_case{std::numeric_limits<double>::infinity(), 100, 100}));

TEST(ScopeColumnsResize, KeepLeadingEntriesAndAppendZeros) {
    TestScope scope;
    scope.resize_capture(44100);
    ASSERT_EQ(scope.columns.size(), 184u);
    scope.columns[0] = {0.75, 0.25};
    scope.columns[99] = {0.5, 0.5};
    scope.columns[183] = {1.0, 1.0};
    scope.resize_capture(100); // "samples" 44100 -> 100 shrinks the columns to at most 100
    ASSERT_EQ(scope.columns.size(), 100u);
    EXPECT_EQ(scope.columns[0].high, 0.75);
    EXPECT_EQ(scope.columns[99].low, 0.5);
    scope.box_width = 50;
    scope.resize_columns();
    ASSERT_EQ(scope.columns.size(), 50u);
    scope.box_width = 184;
    scope.resize_capture(44100);
    ASSERT_EQ(scope.columns.size(), 184u);
    EXPECT_EQ(scope.columns[0].high, 0.75);
    EXPECT_EQ(scope.columns[183].high, 0.0);
    EXPECT_EQ(scope.columns[183].low, 0.0);
}

} // namespace
