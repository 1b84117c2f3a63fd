// The capture as a patch sees it: every channel cut at the trigger sample of the source channel,
// and one measurement message per channel out of the right outlet after each shown capture.

#include "tests/scope/scope_host.h"

#include <cmath>
#include <string>
#include <vector>

namespace multiscope_test {
namespace {

using scope_test::scope_box;
using CaptureTest = scope_test::ScopeTest;

// A square wave between -1 and 1 whose rising edges fall every `period` samples.
zelk::signal_source square(int period, double sign = 1.0) {
    return [period, sign](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = sign * (((first + i) % period) < period / 2 ? -1.0 : 1.0);
    };
}

zelk::signal_source sine(double freq, double amp, double offset) {
    return [=](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i)
            out[i] = offset + amp * std::sin(2.0 * M_PI * freq * static_cast<double>(first + i) / 44100.0);
    };
}

void run_ms(double ms) {
    if (!zelk::dsp_running()) zelk::dsp_start();
    zelk::advance(ms);
}

// The last measurement of each channel: its words after "channel N".
std::vector<std::vector<std::string>> last_measurements(const scope_box& box, int channels) {
    std::vector<std::vector<std::string>> out(static_cast<std::size_t>(channels));
    for (const zelk::outlet_message& m : zelk::outlet_messages(box.object(), 2)) {
        if (m.selector != "channel" || m.args.empty()) continue;
        std::vector<std::string> words;
        for (const auto& a : m.args) words.push_back(zelk::atoms_to_string({a}));
        const int k = std::stoi(words[0]);
        if (k >= 1 && k <= channels) out[static_cast<std::size_t>(k - 1)] = words;
    }
    return out;
}

double word(const std::vector<std::string>& words, std::size_t i) { return std::stod(words.at(i)); }

TEST_F(CaptureTest, ATriggerOnChannelTwoCutsEveryChannelAtItsSample) {
    // Channel 2 triggers on its rising edges, the capture starts at the trigger and ends before
    // the falling edge: channel 2 is all high, and channel 4, its opposite, all low, so both were
    // cut at channel 2's trigger sample.
    scope_box box("norv.multiscope~ 4 @trigger_mode normal @trigger_source 2 @samples 100 @trigger_position 0");
    box.feed(0, scope_test::constant(0.25));
    box.feed(1, square(441));
    box.feed(2, sine(441.0, 0.5, 0.0));
    box.feed(3, square(441, -1.0));
    run_ms(60);
    EXPECT_GE(box.sent().size(), 4u) << "a bang per edge";
    const auto m = last_measurements(box, 4);
    for (const auto& words : m) ASSERT_EQ(words.size(), 7u);
    EXPECT_DOUBLE_EQ(word(m[0], 5), 0.25); // DC
    EXPECT_DOUBLE_EQ(word(m[1], 1), 1.0);  // min of channel 2
    EXPECT_DOUBLE_EQ(word(m[3], 2), -1.0); // max of channel 4
    EXPECT_EQ(m[0][6], "none") << "a constant has no frequency";
}

TEST_F(CaptureTest, TheTriggerInletAsSourceWithItsOwnLevel) {
    struct source_case {
        const char* settings;
        bool triggers;
    };
    for (const source_case& c :
         std::vector<source_case>{{"@trigger_source 0 @external_threshold 0.5", true},
                                  {"@trigger_source 0 @external_threshold 1.5", false},
                                  // The channel's level does not apply to the trigger inlet.
                                  {"@trigger_source 0 @external_threshold 1.5 @trigger_threshold 0", false}}) {
        SCOPED_TRACE(c.settings);
        scope_box box(std::string("norv.multiscope~ 2 @trigger_mode normal @samples 100 ") + c.settings);
        box.feed(0, scope_test::constant(0.0));
        box.feed(2, square(441));
        run_ms(40);
        EXPECT_EQ(!box.sent().empty(), c.triggers);
        box.free();
        zelk::dsp_stop();
    }
}

TEST_F(CaptureTest, AcCouplingTriggersASignalRidingOnAnOffset) {
    // A sine of 0.2 on an offset of 0.6 never crosses 0: DC coupling never fires, AC does.
    for (const char* coupling : {"dc", "ac"}) {
        SCOPED_TRACE(coupling);
        scope_box box(std::string("norv.multiscope~ 1 @trigger_mode normal @samples 200 @coupling ") + coupling);
        box.feed(0, sine(200.0, 0.2, 0.6));
        run_ms(500);
        EXPECT_EQ(!box.sent().empty(), std::string(coupling) == "ac");
        box.free();
        zelk::dsp_stop();
    }
}

TEST_F(CaptureTest, MeasuresEveryShownCaptureAndCorrelationInGoniometerMode) {
    scope_box box("norv.multiscope~ 2 @samples 4410 @display goniometer");
    box.feed(0, sine(100.0, 0.5, 0.1));
    box.feed(1, sine(100.0, 0.5, 0.1));
    run_ms(400);
    const auto m = last_measurements(box, 2);
    ASSERT_EQ(m[0].size(), 7u);
    EXPECT_NEAR(word(m[0], 1), -0.4, 1e-3);
    EXPECT_NEAR(word(m[0], 2), 0.6, 1e-3);
    EXPECT_NEAR(word(m[0], 3), 1.0, 2e-3);
    EXPECT_NEAR(word(m[0], 5), 0.1, 1e-3);
    EXPECT_NEAR(word(m[0], 6), 100.0, 0.5);
    bool correlation = false;
    for (const zelk::outlet_message& msg : zelk::outlet_messages(box.object(), 2))
        if (msg.selector == "correlation") {
            correlation = true;
            ASSERT_EQ(msg.args.size(), 1u);
            EXPECT_NEAR(std::stod(zelk::atoms_to_string({msg.args[0]})), 1.0, 1e-9);
        }
    EXPECT_TRUE(correlation);
}

} // namespace
} // namespace multiscope_test
