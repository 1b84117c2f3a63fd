// The trigger as a patch sees it: bangs from the left outlet, the trigger state from the right
// one, and the capture drawn with higher values higher, in auto, normal and single mode.

#include "tests/scope/scope_host.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace benchscope_test {
namespace {

using scope_test::sample_rate;
using scope_test::scope_box;
using CaptureTest = scope_test::ScopeTest;

// A square wave between -1 and 1 whose rising edges fall every `period` samples.
zelk::signal_source square(int period) {
    return [period](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = ((first + i) % period) < period / 2 ? -1.0 : 1.0;
    };
}

// Everything the state outlet sent, as one line of words.
std::string states_sent(const scope_box& box) {
    std::string line;
    for (const zelk::outlet_message& m : zelk::outlet_messages(box.object(), 1)) {
        std::string word = m.selector;
        if (word == "symbol" && !m.args.empty()) word = zelk::atoms_to_string(m.args);
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

void run_ms(double ms) {
    if (!zelk::dsp_running()) zelk::dsp_start();
    zelk::advance(ms);
}

TEST_F(CaptureTest, NormalModeBangsOnEveryEdgeAndReportsTheStateAsItChanges) {
    scope_box box("norv.benchscope~ @trigger_mode normal @samples 100 @trigger_position 0");
    box.feed(0, square(441)); // a rising edge every 10 ms
    run_ms(50);
    const std::vector<zelk::outlet_message> bangs = box.sent();
    ASSERT_GE(bangs.size(), 4u);
    for (const auto& bang : bangs) EXPECT_EQ(bang.selector, "bang");
    // The bangs leave from the drain, within a block or two of their edges.
    for (std::size_t i = 1; i < bangs.size(); ++i)
        EXPECT_NEAR(static_cast<double>(bangs[i].sample_time - bangs[i - 1].sample_time), 441.0, 128.0);
    EXPECT_EQ(states_sent(box).substr(0, 33), "triggered armed triggered armed t");
}

TEST_F(CaptureTest, AutoShowsASignalThatNeverReachesTheThreshold) {
    scope_box box("norv.benchscope~ @samples 441 @auto_timeout 5 @trigger_threshold 0.9");
    box.make_plain();
    box.feed(0, scope_test::constant(0.5));
    run_ms(30);
    EXPECT_EQ(states_sent(box), "auto");
    EXPECT_TRUE(box.sent().empty()) << "running free sends no bang";
    // 0.5 in -1..1 is three quarters up: a quarter of the height from the top.
    const zelk::image picture = box.paint();
    EXPECT_NEAR(scope_test::trace_y(picture, 92), 68.0 * 0.25, 1.0);
    // The level is marked while the display runs free too, so a user setting it sees where it
    // lies: 0.9 is at 3.4 pixels from the top, dashes of four pixels, four apart.
    const std::vector<int> dashes = scope_test::lit_columns(picture, 3);
    for (int x : {0, 3, 96, 99}) EXPECT_NE(std::find(dashes.begin(), dashes.end(), x), dashes.end()) << x;
    for (int x : {4, 7, 100, 103}) EXPECT_EQ(std::find(dashes.begin(), dashes.end(), x), dashes.end()) << x;
    // No trigger position on a capture that ran free: no line down the middle column.
    EXPECT_LE(scope_test::lit_rows(picture, 100).size(), 2u) << "only the trace crosses the column";
}

TEST_F(CaptureTest, NormalModeShowsNothingUntilATriggerAndKeepsTheLastCapture) {
    scope_test::adjustable_signal level;
    scope_box box("norv.benchscope~ @trigger_mode normal @samples 441 @trigger_threshold 0.5 @show_trigger 0");
    box.make_plain();
    box.feed(0, level.source());
    level.set(0.25);
    run_ms(100);
    EXPECT_EQ(states_sent(box), "");
    level.set(0.75); // fires; the capture is half 0.25 and half 0.75
    run_ms(20);
    level.set(0.25);
    run_ms(100);
    EXPECT_EQ(box.sent().size(), 1u);
    const zelk::image picture = box.paint();
    EXPECT_NEAR(scope_test::trace_y(picture, 40), 68.0 * (1 - 0.625), 1.0);
    EXPECT_NEAR(scope_test::trace_y(picture, 140), 68.0 * (1 - 0.875), 1.0);
}

// A "samples" change starts the capture over; the capture shown until the next one is complete
// stays at its own scale, across the whole box: neither squeezed into its left part with a flat
// line after it, nor cut.
TEST_F(CaptureTest, ANewSamplesKeepsTheShownCaptureAtItsOwnScale) {
    struct samples_change {
        const char* first; // shorter than the box is wide, or longer
        const char* then;
    };
    for (const samples_change& c : {samples_change{"441", "882"}, samples_change{"441", "220"},
                                    samples_change{"100", "441"}, samples_change{"441", "100"}}) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then);
        const char* samples = c.then;
        scope_test::adjustable_signal level;
        scope_box box(std::string("norv.benchscope~ @trigger_mode normal @samples ") + c.first +
                      " @trigger_threshold 0.5 @show_trigger 0");
        box.make_plain();
        box.feed(0, level.source());
        level.set(0.25);
        run_ms(100);
        level.set(0.75); // fires; the capture is half 0.25 and half 0.75
        run_ms(20);
        level.set(0.25);
        run_ms(100);
        ASSERT_EQ(box.sent().size(), 1u);
        box.set("samples", samples);
        run_ms(100); // no trigger since: the first capture is still the one shown
        const zelk::image picture = box.paint();
        EXPECT_NEAR(scope_test::trace_y(picture, 40), 68.0 * (1 - 0.625), 1.0);
        EXPECT_NEAR(scope_test::trace_y(picture, 140), 68.0 * (1 - 0.875), 1.0);
        EXPECT_NEAR(scope_test::trace_y(picture, 180), 68.0 * (1 - 0.875), 1.0);

        level.set(0.75); // the first capture of the new length: 0.25, then 0.75, to the end
        run_ms(40);
        level.set(0.25);
        run_ms(100);
        ASSERT_EQ(box.sent().size(), 2u);
        const zelk::image next = box.paint();
        EXPECT_NEAR(scope_test::trace_y(next, 40), 68.0 * (1 - 0.625), 1.0);
        EXPECT_NEAR(scope_test::trace_y(next, 140), 68.0 * (1 - 0.875), 1.0);
    }
}

TEST_F(CaptureTest, MarksTheThresholdAndTheTriggerPositionOnTriggeredCaptures) {
    scope_test::adjustable_signal level;
    scope_box box("norv.benchscope~ @trigger_mode normal @samples 441 @trigger_threshold -0.25 @trigger_position 0.25");
    box.make_plain();
    box.feed(0, level.source());
    level.set(-0.5);
    run_ms(20);
    level.set(0.0);
    run_ms(20);
    ASSERT_EQ(box.sent().size(), 1u);
    zelk::image picture = box.paint();
    // The threshold -0.25 is at 42.5 pixels from the top: dashes of four pixels, four apart.
    const std::vector<int> dashes = scope_test::lit_columns(picture, 42);
    for (int x : {0, 1, 2, 3, 96, 97, 98, 99, 176, 179})
        EXPECT_NE(std::find(dashes.begin(), dashes.end(), x), dashes.end()) << x;
    for (int x : {4, 5, 6, 7, 100, 101, 102, 103})
        EXPECT_EQ(std::find(dashes.begin(), dashes.end(), x), dashes.end()) << x;
    // The trigger is sample 110 of 441: ticks in column 45 at the top and bottom edges.
    const std::vector<int> tick = scope_test::lit_rows(picture, 45);
    for (int y : {0, 5, 62, 67}) EXPECT_NE(std::find(tick.begin(), tick.end(), y), tick.end()) << y;

    box.set("show_trigger", "0");
    picture = box.paint();
    EXPECT_TRUE(scope_test::lit_columns(picture, 42).size() <= 2u) << "only the trace's step crosses the row";
    EXPECT_TRUE(scope_test::lit_rows(picture, 45, 128).size() < 20u);
}

TEST_F(CaptureTest, SingleTakesOneCapturePerArm) {
    scope_box box("norv.benchscope~ @trigger_mode single @samples 100");
    box.feed(0, square(441));
    run_ms(100);
    EXPECT_EQ(box.sent().size(), 1u);
    EXPECT_EQ(states_sent(box), "triggered stopped");
    ASSERT_TRUE(zelk::send_message(box.object(), "arm", {}));
    run_ms(100);
    ASSERT_TRUE(zelk::send_message(box.object(), "bang", {}));
    run_ms(100);
    EXPECT_EQ(box.sent().size(), 3u);
    EXPECT_EQ(states_sent(box), "triggered stopped armed triggered stopped armed triggered stopped");
}

TEST_F(CaptureTest, BangForcesATriggerInTheOtherModes) {
    scope_box box("norv.benchscope~ @trigger_mode normal @samples 100 @trigger_threshold 5");
    box.feed(0, scope_test::constant(0.0));
    run_ms(20);
    EXPECT_TRUE(box.sent().empty());
    ASSERT_TRUE(zelk::send_message(box.object(), "bang", {}));
    run_ms(20);
    EXPECT_EQ(box.sent().size(), 1u);
    EXPECT_EQ(states_sent(box), "triggered armed");
}

TEST_F(CaptureTest, HoldoffIsATimeWhateverTheSampleRate) {
    for (double rate : {44100.0, 22050.0}) {
        SCOPED_TRACE(rate);
        zelk::set_sample_rate(rate);
        // Rising edges every 5 ms; a holdoff of 12 ms lets every third one fire.
        const int period = static_cast<int>(rate / 200.0);
        scope_box box("norv.benchscope~ @trigger_mode normal @samples 64 @trigger_position 1 @holdoff 12");
        box.feed(0, square(period));
        run_ms(100);
        const std::vector<zelk::outlet_message> bangs = box.sent();
        ASSERT_GE(bangs.size(), 5u);
        // The bangs leave from the drain: their sample counts are whole blocks of 64 frames.
        for (std::size_t i = 1; i < bangs.size(); ++i)
            EXPECT_NEAR(static_cast<double>(bangs[i].sample_time - bangs[i - 1].sample_time), 0.015 * rate, 128.0);
        zelk::dsp_stop();
    }
    zelk::set_sample_rate(sample_rate);
}

TEST_F(CaptureTest, ANewSampleRateStartsTheCaptureOver) {
    // Single mode holds its capture until armed, or until the capture starts over.
    scope_box box("norv.benchscope~ @trigger_mode single @samples 100");
    box.feed(0, square(441));
    run_ms(50);
    EXPECT_EQ(states_sent(box), "triggered stopped");
    zelk::dsp_stop();
    zelk::set_sample_rate(48000.0);
    run_ms(50);
    EXPECT_EQ(states_sent(box), "triggered stopped armed triggered stopped");
    zelk::dsp_stop();
    zelk::set_sample_rate(sample_rate);
}

TEST_F(CaptureTest, TheTriggerInletTakesOverWhileConnected) {
    // The input never crosses 0 upward; the trigger input does, every 10 ms.
    scope_box box("norv.benchscope~ @trigger_mode normal @samples 100");
    box.feed(0, scope_test::constant(-0.5));
    box.feed(1, square(441));
    run_ms(50);
    EXPECT_GE(box.sent().size(), 4u);
}

} // namespace
} // namespace benchscope_test
