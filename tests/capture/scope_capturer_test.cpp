// The two capture strategies, fed sample by sample as the drain would.

#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"
#include "test_scope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

namespace {

using Samples = std::vector<double>;

// Reads through get(), which counts from the oldest shown sample, whereas drawing_buffer() gives
// the samples by storage place. The two orders differ once a history ring has wrapped, so tests
// compare both.
template <typename Capturer>
Samples shown_in_order(const Capturer& c) {
    Samples out;
    for (std::uint64_t i = 0; i < c.size(); ++i) out.push_back(c.get(static_cast<std::int32_t>(i)));
    return out;
}

// The capturer holds a pointer to the scope, so the scope is declared first: it is built before
// the capturer and destroyed after it.
class HistoryCapturer : public testing::Test {
protected:
    TestScope scope;
    ScopeHistoryCapturer history{&scope};
};

TEST_F(HistoryCapturer, BeforeAnySampleShowsTheBufferAsStored) {
    history.resize(4);
    EXPECT_EQ(history.size(), 4u);
    EXPECT_EQ(shown_in_order(history), (Samples{0, 0, 0, 0}));
}

TEST_F(HistoryCapturer, KeepsTheLastNOldestFirst) {
    history.resize(4);
    // Samples 5 and 6 overwrite places 0 and 1, which leaves the newest at place 1 and the oldest
    // at place 2. Reading therefore starts at place 2 and gives 3, 4, 5, 6. The second argument is
    // the trigger signal; 99.0 must neither appear in the buffer nor cause a bang.
    for (double v : {1, 2, 3, 4, 5, 6}) history.process(v, 99.0);
    EXPECT_EQ(history.drawing_buffer(), (Samples{5, 6, 3, 4}));
    EXPECT_EQ(shown_in_order(history), (Samples{3, 4, 5, 6}));
    EXPECT_EQ(scope.invalidations, 6);
    EXPECT_EQ(scope.bangs, 0);
}

TEST_F(HistoryCapturer, ShrinkWrapsTheNewestPositionIntoTheShorterRing) {
    history.resize(44100);
    for (int i = 0; i <= 40000; ++i) history.process(i, 0.0); // newest at place 40000
    history.resize(100);
    ASSERT_EQ(history.size(), 100u);
    // The newest position became 40000 % 100 = 0; kept samples stay where they were stored.
    EXPECT_EQ(history.get(99), 0.0);
    // The write goes to the place after the newest, 0 + 1 = 1. The oldest shown sample is then at
    // place 2, which still holds the 2 stored there before the shrink, so get(0) gives 2.
    history.process(-5, 0.0);
    EXPECT_EQ(history.drawing_buffer()[1], -5.0);
    EXPECT_EQ(history.get(99), -5.0);
    EXPECT_EQ(history.get(0), 2.0);
}

TEST_F(HistoryCapturer, GrowKeepsStoragePlacesAndAddsZeros) {
    history.resize(4);
    for (double v : {1, 2, 3, 4, 5, 6}) history.process(v, 0.0);
    // The newest sample, 6, stays at place 1, so the shown order starts at place 2 and passes
    // through the two added zeros before reaching 5 and 6. The zeros thus sit in the middle of the
    // picture until new samples overwrite them.
    history.resize(6);
    EXPECT_EQ(history.drawing_buffer(), (Samples{5, 6, 3, 4, 0, 0}));
    EXPECT_EQ(shown_in_order(history), (Samples{3, 4, 0, 0, 5, 6}));
    history.process(7, 0.0); // the ring goes on after the newest place
    EXPECT_EQ(history.drawing_buffer()[2], 7.0);
}

TEST_F(HistoryCapturer, UnsizedRingIgnoresSamples) {
    history.process(1.0, 1.0);
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(scope.invalidations, 0);
}

TEST_F(HistoryCapturer, EmptiedRingStartsOverWhenSizedAgain) {
    history.resize(4);
    for (double v : {1, 2, 3}) history.process(v, 0.0);
    history.resize(0); // "samples" NaN truncates to 0: must not wrap the position by zero
    EXPECT_EQ(history.size(), 0u);
    history.process(9.0, 0.0);
    history.resize(2);
    // Landing at place 0 shows that emptying the ring also reset its position. Had the old
    // position been kept and advanced, the 5 could have landed in the other place.
    history.process(5.0, 0.0);
    EXPECT_EQ(history.drawing_buffer(), (Samples{5, 0}));
}

// The trigger capturer with a few internals exposed, to place it near the end of its index range.
class TriggerProbe : public ScopeTriggerCapturer {
public:
    using ScopeTriggerCapturer::armed;
    using ScopeTriggerCapturer::hidden;
    using ScopeTriggerCapturer::index;
    using ScopeTriggerCapturer::ScopeTriggerCapturer;
};

class TriggerCapturer : public testing::Test {
protected:
    TestScope scope;
    TriggerProbe trigger{&scope};
};

// Recording goes to a hidden buffer and the shown one changes only when a capture completes. The
// trigger fires at sample 2, samples 2 to 4 fill the three places, and sample 5 makes the swap
// visible. The levels 0.7 and 0.2 do not fire again; the negative ones at 5 and 6 re-arm it, so
// 0.4 at sample 7 starts the next capture.
TEST_F(TriggerCapturer, CapturesFromTheTriggeringSampleAndShowsWhenComplete) {
    trigger.resize(3);
    const Samples triggers{-1, -1, 0.5, 0.7, 0.2, -0.3, -0.1, 0.4, 0.9, 0.8, -1};
    const std::vector<int> bangs_after{0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2};
    // An invalidation comes one sample after the last place is filled, at samples 5 and 10, while
    // the bang comes with the triggering sample itself.
    const std::vector<int> invalidations_after{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2};
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        trigger.process(100.0 + static_cast<double>(i), triggers[i]); // the value is the first signal
        EXPECT_EQ(scope.bangs, bangs_after[i]) << "after sample " << i;
        EXPECT_EQ(scope.invalidations, invalidations_after[i]) << "after sample " << i;
        const Samples expected = i < 5 ? Samples{0, 0, 0} : i < 10 ? Samples{102, 103, 104} : Samples{107, 108, 109};
        EXPECT_EQ(shown_in_order(trigger), expected) << "after sample " << i;
    }
    EXPECT_EQ(trigger.drawing_buffer(), (Samples{107, 108, 109}));
}

TEST_F(TriggerCapturer, DownFiresBelowThresholdOncePerCrossing) {
    scope.direction = trigger_direction::down;
    scope.threshold = 0.2;
    trigger.resize(2);
    // 0.1 fires, and 0.0 and -1 stay below 0.2 without firing again. Only 0.5 re-arms it for the
    // final 0.1. That second capture holds a single sample when the input ends, so the first one,
    // 2 and 3, is still shown.
    const Samples triggers{0.5, 0.3, 0.1, 0.0, -1, 0.5, 0.1};
    const std::vector<int> bangs_after{0, 0, 1, 1, 1, 1, 2};
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        trigger.process(static_cast<double>(i), triggers[i]);
        EXPECT_EQ(scope.bangs, bangs_after[i]) << "after sample " << i;
    }
    EXPECT_EQ(shown_in_order(trigger), (Samples{2, 3}));
}

struct ConditionCase {
    trigger_direction direction;
    double threshold;
    double trigger_value;
    bool fires;
};

// The direction is printed as a number, which also works for the values that have no enumerator.
void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << "direction " << static_cast<int>(c.direction) << ", threshold " << c.threshold << ", trigger value "
        << c.trigger_value;
}

class TriggerCondition : public testing::TestWithParam<ConditionCase> {};

TEST_P(TriggerCondition, FiresOnlyOnAStrictCrossingInTheChosenDirection) {
    const ConditionCase c = GetParam();
    TestScope scope;
    scope.direction = c.direction;
    scope.threshold = c.threshold;
    ScopeTriggerCapturer trigger(&scope);
    trigger.resize(3);
    // One sample is enough: a freshly sized capturer is already armed and needs no earlier sample
    // on the other side of the threshold.
    trigger.process(1.0, c.trigger_value);
    EXPECT_EQ(scope.bangs, c.fires ? 1 : 0);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr trigger_direction up = trigger_direction::up;
constexpr trigger_direction down = trigger_direction::down;
// Values no attribute index gives: such a direction never fires.
constexpr auto unknown = static_cast<trigger_direction>(2);
constexpr auto negative = static_cast<trigger_direction>(-1);

// A value equal to the threshold must not fire in either direction. Comparisons with NaN are
// false, so a NaN signal or threshold must not fire either. The out-of-range direction 2 is tried
// on both sides of the threshold, so treating it as up or as down would be noticed.
INSTANTIATE_TEST_SUITE_P(Levels, TriggerCondition,
                         testing::Values(ConditionCase{up, 0.0, 0.1, true}, ConditionCase{up, 0.0, 0.0, false},
                                         ConditionCase{up, 0.0, -0.1, false}, ConditionCase{down, 0.0, -0.1, true},
                                         ConditionCase{down, 0.0, 0.0, false}, ConditionCase{down, 0.0, 0.1, false},
                                         ConditionCase{up, 0.5, 0.5, false}, ConditionCase{down, -0.5, -0.5, false},
                                         ConditionCase{up, 0.0, nan, false}, ConditionCase{down, 0.0, nan, false},
                                         ConditionCase{up, nan, 1.0, false}, ConditionCase{unknown, 0.0, 1.0, false},
                                         ConditionCase{unknown, 0.0, -1.0, false},
                                         ConditionCase{negative, 0.0, -1.0, false}));

TEST_F(TriggerCapturer, NeverTriggeredShowsZerosAndStaysSilent) {
    trigger.resize(3);
    for (int i = 0; i < 100; ++i) trigger.process(5.0, -1.0);
    EXPECT_EQ(shown_in_order(trigger), (Samples{0, 0, 0}));
    EXPECT_EQ(scope.bangs, 0);
    EXPECT_EQ(scope.invalidations, 0);
}

// After five samples the index is 4, already past the end of a buffer of 3. The next sample must
// complete the capture rather than be written: 6 is dropped and the first three places are shown.
TEST_F(TriggerCapturer, ShrinkBelowWhatWasWrittenCompletesAtTheNextSample) {
    trigger.resize(8);
    for (double v : {1, 2, 3, 4, 5}) trigger.process(v, 1.0); // fires at 1, writes places 0..4
    ASSERT_EQ(scope.bangs, 1);
    trigger.resize(3);
    EXPECT_EQ(trigger.size(), 3u);
    EXPECT_EQ(scope.invalidations, 0);
    trigger.process(6, 1.0);
    EXPECT_EQ(scope.invalidations, 1);
    EXPECT_EQ(shown_in_order(trigger), (Samples{1, 2, 3}));
}

// The index advances before it is used as a place, and negative values record nothing. From -2,
// sample 8 moves it to -1 and is dropped, then 9 and 10 go to places 0 and 1. The count stops
// short of the length 3, so nothing is shown.
TEST_F(TriggerCapturer, IndexWrapsWithoutRecordingThenOverwritesTheHiddenBufferUnshown) {
    trigger.resize(3);
    trigger.armed = false; // a level that stays beyond the threshold keeps it disarmed
    trigger.index = std::numeric_limits<std::int32_t>::max();
    trigger.process(7, 1.0);
    EXPECT_EQ(trigger.index, std::numeric_limits<std::int32_t>::min());
    // Near the end of the negative half the count comes back to 0 and recording resumes.
    trigger.index = -2;
    for (double v : {8, 9, 10}) trigger.process(v, 1.0);
    EXPECT_EQ(trigger.hidden(), (Samples{9, 10, 0}));
    EXPECT_EQ(shown_in_order(trigger), (Samples{0, 0, 0}));
    EXPECT_EQ(scope.bangs, 0);
    EXPECT_EQ(scope.invalidations, 0);
}

// Both strategies are driven through the base class. A refused resize has to leave size and
// storage as they were, so a caller can catch the exception and carry on with the old capture of
// 5.
TEST(Capturers, RefuseLengthsTheirIndexCannotAddressAndStayUnchanged) {
    TestScope scope;
    std::vector<std::unique_ptr<ScopeCapturer>> capturers;
    capturers.push_back(std::make_unique<ScopeHistoryCapturer>(&scope));
    capturers.push_back(std::make_unique<ScopeTriggerCapturer>(&scope));
    for (auto& c : capturers) {
        c->resize(5);
        EXPECT_THROW(c->resize(max_capture_length + 1), std::bad_alloc);
        EXPECT_EQ(c->size(), 5u);
        EXPECT_EQ(c->drawing_buffer().size(), 5u);
    }
}

} // namespace

namespace {

// A short capture after a long one (the default's 44100 samples, then "samples 441") holds a short
// buffer, and growing holds what it asked for; the kept samples stay where they were stored.
TEST(Capturers, HoldNoMoreStorageThanTheCaptureLength) {
    struct resize_case {
        std::uint64_t from, to;
    };
    // The three cases shrink, grow and empty the buffer. A plain vector resize would keep the old
    // capacity when shrinking, and when growing from 30000 it may reserve more than the 44100
    // asked for, so capacity is compared exactly.
    for (const resize_case rc : {resize_case{44100, 441}, resize_case{30000, 44100}, resize_case{441, 0}}) {
        SCOPED_TRACE(testing::Message() << rc.from << " -> " << rc.to);
        TestScope scope;
        ScopeHistoryCapturer history{&scope};
        history.resize(rc.from);
        // Exactly as many samples as places are fed, so the ring does not wrap and place i holds
        // the value i. That lets the loop below check that the surviving places were not moved.
        for (std::uint64_t i = 0; i < rc.from; ++i) history.process(static_cast<double>(i), 0.0);
        history.resize(rc.to);
        EXPECT_EQ(history.drawing_buffer().capacity(), rc.to);
        for (std::uint64_t i = 0; i < std::min(rc.from, rc.to); ++i)
            ASSERT_EQ(history.drawing_buffer()[i], static_cast<double>(i));

        // The trigger capturer has two buffers that change roles, so both the shown and the hidden
        // one must give up their extra storage.
        TriggerProbe trigger{&scope};
        trigger.resize(rc.from);
        trigger.resize(rc.to);
        EXPECT_EQ(trigger.drawing_buffer().capacity(), rc.to);
        EXPECT_EQ(trigger.hidden().capacity(), rc.to);
    }
}

} // namespace
