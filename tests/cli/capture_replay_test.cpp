#include "zelk/cli/run/capture_replay.h"
#include "zelk/cli/run/run_steps.h"
#include "zelk/cli/text/usage_error.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::cli {
namespace {

using samples = std::vector<double>;

capture_settings history(double length) {
    capture_settings s;
    s.samples = length;
    return s;
}

capture_settings trigger(double length, double threshold = 0, int direction = 0) {
    capture_settings s;
    s.mode = 1;
    s.samples = length;
    s.threshold = threshold;
    s.direction = direction;
    return s;
}

replay_result replay(const std::vector<settings_change>& changes, const samples& values) {
    auto at = [&](int64_t frame) { return values[static_cast<size_t>(frame)]; };
    return replay_capture(changes, static_cast<int64_t>(values.size()), at, at);
}

samples counting(int n) {
    samples out;
    for (int i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

TEST(CaptureReplayHistory, ShowsTheLastSamplesOldestFirst) {
    EXPECT_EQ(replay({{0, history(4)}}, counting(6)).shown, (samples{3, 4, 5, 6}));
}

TEST(CaptureReplayHistory, ARingNotYetFullShowsOnlyWhatWasFed) {
    EXPECT_EQ(replay({{0, history(10)}}, counting(3)).shown, (samples{1, 2, 3}));
}

TEST(CaptureReplayHistory, ShrinkingKeepsStoragePlacesAsTheScopeDoes) {
    // After 1..8 in a ring of 6 the storage holds 7 8 3 4 5 6 with the newest at place 1;
    // cut to 4 places it holds 7 8 3 4 and reads from place 2 on.
    auto result = replay({{0, history(6)}, {8, history(4)}}, counting(8));
    EXPECT_EQ(result.shown, (samples{3, 4, 7, 8}));
}

TEST(CaptureReplayTrigger, CapturesFromTheTriggeringSample) {
    samples input{-1, -1, 0.5, 0.7, 0.2, -0.3, -0.1, 0.4};
    auto result = replay({{0, trigger(3)}}, input);
    EXPECT_EQ(result.mode, 1);
    EXPECT_EQ(result.shown, (samples{0.5, 0.7, 0.2}));
    EXPECT_EQ(result.triggers, 2); // again at 0.4, after re-arming on -0.1
    EXPECT_EQ(result.captures, 1); // the second capture is still under way
}

TEST(CaptureReplayTrigger, NoCompletedCaptureShowsNothing) {
    auto result = replay({{0, trigger(3, 5.0)}}, counting(4));
    EXPECT_TRUE(result.shown.empty());
    EXPECT_EQ(result.triggers, 0);
}

TEST(CaptureReplayTrigger, DownwardTriggerAndTheStrictThreshold) {
    samples input{0.5, 0.0, 0.0, -0.5, -0.6, 0.5, 0.5, 0.5};
    auto result = replay({{0, trigger(2, 0.0, 1)}}, input);
    EXPECT_EQ(result.triggers, 1); // 0.0 equals the threshold and never fires
    EXPECT_EQ(result.shown, (samples{-0.5, -0.6}));
}

// A square wave of period 400 (200 high, 200 low): re-arming needs N + 2 samples after a
// trigger, the last of them low, so N = 398 catches every rising edge, N = 399 every other
// one and N = 799 every third.
TEST(CaptureReplayTrigger, RearmingNeedsTheCaptureLengthPlusTwo) {
    samples square;
    for (int i = 0; i < 8000; ++i) square.push_back(i % 400 < 200 ? 1.0 : -1.0);
    struct rearm_case {
        double samples;
        int64_t triggers;
    };
    for (auto c :
         {rearm_case{100, 20}, rearm_case{398, 20}, rearm_case{399, 10}, rearm_case{798, 10}, rearm_case{799, 7}}) {
        EXPECT_EQ(replay({{0, trigger(c.samples)}}, square).triggers, c.triggers) << "N = " << c.samples;
    }
}

TEST(CaptureReplaySettings, ModeChangeStartsAFreshCapturer) {
    samples input{-1, 1, 2, 3, 4, 5};
    auto result = replay({{0, history(3)}, {3, trigger(2)}}, input);
    // The trigger capturer sees 3, 4, 5 only: 3 fires, 3 and 4 are captured.
    EXPECT_EQ(result.shown, (samples{3, 4}));
    EXPECT_EQ(result.triggers, 1);
}

TEST(CaptureReplaySettings, InactiveStretchIsFedLaterInOrder) {
    capture_settings off = history(3);
    off.active = false;
    auto result = replay({{0, history(3)}, {2, off}, {4, history(3)}}, counting(5));
    EXPECT_EQ(result.shown, (samples{3, 4, 5}));
}

TEST(CaptureReplaySettings, InactiveAtTheEndKeepsWhatCameBefore) {
    capture_settings off = history(4);
    off.active = false;
    auto result = replay({{0, history(4)}, {3, off}}, counting(6));
    EXPECT_EQ(result.shown, (samples{1, 2, 3}));
}

TEST(CaptureReplaySettings, SecondInletFeedsTheTriggerTest) {
    samples values{10, 20, 30, 40, 50};
    samples triggers{-1, -1, 1, 1, 1};
    auto result = replay_capture(
        {{0, trigger(2)}}, 5, [&](int64_t f) { return values[static_cast<size_t>(f)]; },
        [&](int64_t f) { return triggers[static_cast<size_t>(f)]; });
    EXPECT_EQ(result.shown, (samples{30, 40}));
}

// The scope refuses a capture length past what its display index reaches and keeps the one
// it had; so does the replay, which runs the scope's own capturers.
TEST(CaptureReplaySettings, ALengthTheScopeRefusesKeepsTheOneBefore) {
    for (int mode : {0, 1}) {
        capture_settings before = mode == 0 ? history(4) : trigger(4, 0.5);
        capture_settings refused = before;
        refused.samples = 3e9;
        auto result = replay({{0, before}, {2, refused}}, counting(9));
        EXPECT_EQ(result.shown.size(), 4u) << "mode " << mode;
    }
}

capture_settings bench(double length, int mode, double position = 0.5) {
    capture_settings s;
    s.kind = capture_kind::bench;
    s.mode = mode;
    s.samples = length;
    s.position = position;
    return s;
}

capture_settings multi(double length, int source, int coupling = 0) {
    capture_settings s = bench(length, 1);
    s.kind = capture_kind::multi;
    s.source = source;
    s.coupling = coupling;
    return s;
}

// The bench trigger shows the moments before its trigger: normal mode, half the capture before.
TEST(CaptureReplayBench, CutsTheCaptureAroundTheTriggerSample) {
    samples input{-1, -1, -1, 1, 2, 3, 4, 5, 6};
    auto result = replay({{0, bench(4, 1)}}, input);
    EXPECT_EQ(result.kind, capture_kind::bench);
    EXPECT_EQ(result.mode, 1);
    EXPECT_EQ(result.shown, (samples{-1, -1, 1, 2}));
    ASSERT_EQ(result.channels.size(), 1u);
    EXPECT_EQ(result.triggers, 1);
    EXPECT_EQ(result.captures, 1);
    // Normal mode before any trigger shows nothing.
    EXPECT_TRUE(replay({{0, bench(4, 1)}}, samples{-1, -1, -1}).channels.empty());
}

// Every channel is cut at the same sample, whichever signal the trigger watches: channel k holds
// 100 k + frame, and the source rises through 0 at frame 4.
TEST(CaptureReplayMulti, EveryChannelIsCutAtTheSourcesTriggerSample) {
    const int channels = 3;
    struct source_case {
        int source; // a channel from 1, 0 the trigger inlet
        int rising_signal;
    };
    for (const source_case c : {source_case{2, 1}, source_case{3, 2}, source_case{0, 3}}) {
        SCOPED_TRACE(c.source);
        const auto sample = [&](int k, int64_t frame) {
            if (k == c.rising_signal) return frame < 4 ? -1.0 : 1.0;
            // The others rise earlier, where a trigger on them would fire.
            return k < channels ? (frame < 2 ? -1.0 : 100.0 * (k + 1) + static_cast<double>(frame)) : -1.0;
        };
        auto result = replay_capture({{0, multi(4, c.source)}}, 10, channels, 44100, sample);
        ASSERT_EQ(result.channels.size(), 3u);
        EXPECT_EQ(result.triggers, 1);
        for (int k = 0; k < channels; ++k) {
            samples want;
            for (int64_t frame = 2; frame < 6; ++frame) want.push_back(sample(k, frame));
            EXPECT_EQ(result.channels[static_cast<size_t>(k)], want) << "channel " << k + 1;
        }
    }
}

// A square of plus and minus 0.5 riding on 3: DC coupling compares 2.5 and 3.5 with the level 0
// and never fires; AC coupling follows the mean and fires on the rising edges.
TEST(CaptureReplayMulti, ACCouplingTriggersOnASignalWithAnOffset) {
    const auto square = [](int, int64_t frame) { return 3.0 + ((frame / 50) % 2 == 0 ? -0.5 : 0.5); };
    auto dc = replay_capture({{0, multi(20, 1, 0)}}, 44100, 1, 44100, square);
    auto ac = replay_capture({{0, multi(20, 1, 1)}}, 44100, 1, 44100, square);
    EXPECT_EQ(dc.triggers, 0);
    EXPECT_GT(ac.triggers, 400);
}

TEST(CaptureReplayStrategies, TheClassAttributesTellWhichIsReplayed) {
    const auto class_with = [](const std::vector<std::string>& names) {
        zelk::class_info cls;
        cls.name = "some.box~";
        for (const auto& name : names) cls.attributes.push_back({name, "float64", 0, 1, {}});
        return cls;
    };
    const std::vector<std::string> scope{"mode", "samples", "active", "trigger_threshold", "trigger_direction"};
    std::vector<std::string> bench_box{"trigger_mode",      "samples",           "active",
                                       "trigger_threshold", "trigger_direction", "hysteresis",
                                       "holdoff",           "trigger_position",  "auto_timeout"};
    std::vector<std::string> multi_box = bench_box;
    for (const char* name : {"trigger_source", "external_threshold", "coupling"}) multi_box.push_back(name);
    EXPECT_EQ(check_measurable(class_with(scope)), capture_kind::scope);
    EXPECT_EQ(check_measurable(class_with(bench_box)), capture_kind::bench);
    EXPECT_EQ(check_measurable(class_with(multi_box)), capture_kind::multi);
    try {
        check_measurable(class_with({"samples", "active"}));
        ADD_FAILURE() << "a class without capture attributes is refused";
    } catch (const usage_error& e) {
        EXPECT_NE(std::string(e.what()).find("some.box~ has no attribute 'mode'"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace zelk::cli
