// What zelk says about a render that succeeds: the warnings of what may surprise (standard
// error, exit 0, the output written all the same) and the line saying what was written.
#include "tests/cli/run_zelk.h"
#include "tests/cli/test_audio.h"
#include "tests/support/temp_folder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace zelk::cli::testing {
namespace {

class ZelkWarnings : public ::testing::Test {
protected:
    void SetUp() override {
        // 1.5 s of stereo at 8 kHz.
        ASSERT_TRUE(
            write_wav(folder / "stereo.wav", 8000, 2, 12000, [](long, int channel) { return channel ? -0.5 : 0.5; }));
        // Every hundredth sample of the second channel is NaN, one in the first is infinite.
        ASSERT_TRUE(write_wav(
            folder / "holes.wav", 8000, 2, 8000,
            [](long frame, int channel) {
                if (channel == 1) return frame % 100 == 0 ? std::nan("") : 0.5;
                return frame == 10 ? HUGE_VAL : 0.5;
            },
            true));
    }
    temp_folder folder;
};

TEST_F(ZelkWarnings, EachSurpriseIsSaidAndTheRenderGoesOn) {
    const std::string out = folder / "out.png";
    const std::string stereo = folder / "stereo.wav";
    const std::string holes = folder / "holes.wav";
    struct warning_case {
        std::vector<std::string> args;
        std::string warning; // after "zelk: warning: ", or its start
    };
    const warning_case cases[] = {
        {{"norv.scope~ @mode 5"}, "norv.scope~ @mode 5: stored as 1 (trigger)"},
        {{"norv.scope~ @grid 9"}, "norv.scope~ @grid 9: stored as 3 (horizontal and vertical)"},
        {{"norv.scope~ @samples 0"}, "norv.scope~ @samples 0: stored as 1"},
        {{"--set", "0.5 samples 0"}, "--set '0.5 samples 0': stored as 1"},
        // The upper end of "samples", in full; both objects of the family clamp there.
        {{"norv.scope~ @samples 2147483648"}, "norv.scope~ @samples 2147483648: stored as 134217728"},
        {{"--set", "0.05 samples 1e9", "-d", "0.1"}, "--set '0.05 samples 1e9': stored as 134217728"},
        {{"norv.benchscope~ @samples 2147483648"}, "norv.benchscope~ @samples 2147483648: stored as 134217728"},
        {{"norv.scope~ 512 foo @grid 3"},
         "'512 foo' in the box text: norv.scope~ takes no arguments, only settings written '@name VALUES'; ignored"},
        {{"--signal", "sine:freq=30000"},
         "--signal sine:freq=30000,amp=1,offset=0,phase=0 goes up to 30000 Hz, above half the sample rate (22050 "
         "Hz)"},
        {{"--trigger", "chirp:freq=10,to=5000", "-r", "8000"},
         "--trigger chirp:freq=10,to=5000,time=1,amp=1,offset=0,phase=0 goes up to 5000 Hz, above half the sample "
         "rate (4000 Hz): it folds back to a lower frequency"},
        {{"-i", stereo, "--channel", "2", "--duration", "10"},
         "'" + stereo + "' holds 1.5 s; padding 8.5 s of silence to the end of the render"},
        {{"-i", stereo}, "'" + stereo + "' has 2 channels: using channel 1 of 2 (choose with --channel)"},
        {{"--trigger-input", stereo, "--duration", "1"},
         "'" + stereo + "' has 2 channels: using channel 1 of 2 (choose with --trigger-channel)"},
        {{"-i", holes, "--channel", "2"},
         "'" + holes +
             "' channel 2 holds 80 samples that are no finite number (NaN or infinite); they play as they are"},
        {{"-i", holes, "--channel", "1", "--trigger-channel", "2"},
         "'" + holes + "' channel 1 holds 1 sample that is no finite number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "-q", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        std::filesystem::remove(out);
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("zelk: warning: " + c.warning), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

TEST_F(ZelkWarnings, EveryCommandWarnsOfBoxTextTheClassDoesNotTake) {
    const std::string warning = "zelk: warning: 'norv.benchscope~' in the box text: norv.scope~ takes no arguments";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"inspect", "norv.scope~ norv.benchscope~"},
             {"bench", "--duration", "0.05", "norv.scope~", "norv.benchscope~"},
             {"live", "--headless", "--no-server", "--duration", "0.1", "--bangs", "norv.scope~ norv.benchscope~"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find(warning), std::string::npos) << result.err;
    }
}

// A setting the box stored otherwise than given is said by every command that makes a box, once
// however many boxes bench makes.
TEST_F(ZelkWarnings, EveryCommandSaysWhatTheBoxStoredOtherwise) {
    const std::string warning = "zelk: warning: norv.scope~ @samples -5: stored as 1";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"render", "-q", "--duration", "0.05", "-o", folder / "out.png", "norv.scope~ @samples -5"},
             {"bench", "--instances", "3", "--duration", "0.05", "norv.scope~ @samples -5"},
             {"live", "--headless", "--no-server", "--duration", "0.1", "norv.scope~ @samples -5"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        const size_t first = result.err.find(warning);
        ASSERT_NE(first, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(warning, first + 1), std::string::npos) << result.err;
    }
}

TEST_F(ZelkWarnings, NoCommandWarnsOfBoxArgumentsAClassReads) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"inspect", "norv.multiscope~ 4"},
             {"bench", "--duration", "0.05", "norv.multiscope~ 4 @display lanes"},
             {"render", "-q", "--duration", "0.05", "-o", folder / "multi.png", "norv.multiscope~ 3"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("in the box text"), std::string::npos) << result.err;
    }
}

// render and live make a short-lived instance first to count the box's inlets: what that one
// posts is not shown, so the error of a box made from bad text is said once, not twice.
TEST_F(ZelkWarnings, ABoxsCreationErrorIsSaidOnce) {
    const std::string error = "the number of channels must be a whole number from 1 to 8, got 99";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"render", "--duration", "0.05", "-o", folder / "multi.png", "norv.multiscope~ 99"},
             {"live", "--headless", "--no-server", "--duration", "0.1", "norv.multiscope~ 99"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        const size_t first = result.err.find(error);
        ASSERT_NE(first, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(error, first + 1), std::string::npos) << result.err;
    }
}

// A file of several channels feeds the inlets the box has, one channel each, and only those are
// read: what zelk says of the others (no numbers in them, channels left out) is said only where
// they would play.
TEST_F(ZelkWarnings, AFileFeedsOnlyTheInletsTheBoxHas) {
    const std::string four = folder / "four.wav";
    ASSERT_TRUE(write_wav(four, 8000, 4, 8000, [](long, int channel) { return 0.1 * channel; }));
    struct feed_case {
        std::vector<std::string> args;
        std::string said;     // "" for none
        std::string not_said; // "" for none
    };
    const feed_case cases[] = {
        // Channel 2 of holes.wav holds NaNs, but norv.scope~ plays channel 1 alone.
        {{"-i", folder / "holes.wav", "norv.scope~"}, "channel 1 holds 1 sample", "channel 2 holds"},
        {{"-i", folder / "holes.wav", "norv.multiscope~"}, "channel 2 holds 8 samples", "has 2 channels"},
        {{"-i", folder / "stereo.wav", "norv.multiscope~ 2"}, "", "in the box text"},
        {{"-i", folder / "stereo.wav", "norv.multiscope~ 2"}, "", "has 2 channels"},
        {{"-i", four, "norv.multiscope~ 2"},
         "'" + four + "' has 4 channels: using channels 1 to 2, one per inlet (choose one with --channel)",
         ""},
        {{"-i", four, "norv.benchscope~"}, "using channel 1 of 4 (choose with --channel)", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "-q", "-d", "0.1", "-o", folder / "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        if (!c.said.empty()) {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        }
        if (!c.not_said.empty()) {
            EXPECT_EQ(result.err.find(c.not_said), std::string::npos) << result.err;
        }
    }
}

TEST_F(ZelkWarnings, AnUnsurprisingRenderSaysOnlyWhatItWrote) {
    const std::string out = folder / "out.png";
    const std::string animation = folder / "out.webp";
    // Values the object keeps as given, the file's own channel chosen, its own length.
    run_result result = run_zelk({"render", "-i", folder / "stereo.wav", "--channel", "1", "--scale", "2", "-o", out,
                                  "--animation", animation, "norv.scope~ @mode trigger @range 1 -1 @samples 400"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "zelk: wrote " + out + ", 368 x 136\nzelk: wrote " + animation + ", 37 frames\n");
    run_result quiet = run_zelk({"render", "-q", "-o", out, "--frames", folder / "frames"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(run_zelk({"render", "-o", out, "--frames", folder / "frames"}).err,
              "zelk: wrote " + out + ", 184 x 68\nzelk: wrote 25 frames into " + folder / "frames" + "\n");
    // A headless live run says it the same way.
    run_result live = run_zelk({"live", "--headless", "--no-server", "--duration", "0.2", "--json", "-o", out});
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.err, "zelk: wrote " + out + ", 184 x 68\n");
}

} // namespace
} // namespace zelk::cli::testing
