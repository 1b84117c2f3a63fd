// zelk live --headless on a private JACK server, fed by a tone client of the test: the
// picture and the bangs follow what the ports receive, at the server's rate and block size.
#include "tests/cli/json_value.h"
#include "tests/cli/run_zelk.h"
#include "tests/live/box_picture.h"
#include "tests/live/live_fixture.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace zelk::live::testing {
namespace {

using zelk::cli::testing::parse_json;
using zelk::cli::testing::read_png;
using zelk::cli::testing::temp_folder;

// The scope maps the first value of "range" to the top row, so with the default range a DC
// level v sits at row H * (v + 1) / 2 of the 68-pixel box.
TEST(LiveHeadless, TraceSitsWhereThePortSignalSays) {
    jack_server server;
    ASSERT_TRUE(server.started());
    for (double level : {0.5, -0.5}) {
        tone_source tone(server, tone_source::shape::sine, 0, 0, level);
        ASSERT_TRUE(tone.running());
        temp_folder folder;
        background_run zelk({ZELK_BINARY, "live", "--headless", "--connect", tone.port(), "--duration", "1.5", "-o",
                             folder / "live.png", "--measure", "--json"},
                            {server.environment()}, folder.path());
        ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
        box_area box = find_box(read_png(folder / "live.png"));
        ASSERT_EQ(box.width, 184);
        EXPECT_NEAR(box.trace_row, 68 * (level + 1) / 2, 1.0) << "level " << level;
        // --measure replays what the port received; the history's last second is the level.
        std::string out = zelk.out();
        auto measured = parse_json(out)["measure"];
        EXPECT_NEAR(measured["maximum"].number, level, 1e-6) << out;
        EXPECT_NEAR(measured["minimum"].number, level, 1e-6) << out;
    }
}

// norv.multiscope~ gets ports in1 ... inN and trigger, the --connect sources in that order: each
// channel measures the level of its own port, and the trigger port, the source, sets the bangs.
TEST(LiveHeadless, TheMultiscopeHasAPortPerChannelAndItsTriggerPort) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source high(server, tone_source::shape::sine, 0, 0, 0.5);
    tone_source low(server, tone_source::shape::sine, 0, 0, -0.25);
    tone_source square(server, tone_source::shape::square, 20, 0.8);
    ASSERT_TRUE(high.running() && low.running() && square.running());
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--duration", "2", "--measure", "--json", "--connect",
                         high.port(), "--connect", low.port(), "--connect", square.port(),
                         "norv.multiscope~ 2 @trigger_source 0 @trigger_mode normal @samples 480"},
                        {server.environment()}, folder.path());
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    const std::string out = zelk.out();
    auto report = parse_json(out);
    EXPECT_NE(report["input"].text.find(":in1 <- " + high.port()), std::string::npos) << out;
    EXPECT_NE(report["trigger_input"].text.find(":trigger <- " + square.port()), std::string::npos) << out;
    const auto& channels = report["measure"]["channels"];
    ASSERT_EQ(channels.items.size(), 2u) << out;
    EXPECT_NEAR(channels[0]["maximum"].number, 0.5, 1e-6) << out;
    EXPECT_NEAR(channels[1]["minimum"].number, -0.25, 1e-6) << out;
    const double seconds = report["frames_fed"].number / 48000;
    EXPECT_NEAR(report["bang_count"].number / seconds, 20, 2.0) << out;
}

// Trigger mode bangs once per rising edge of what the trigger test sees: the `in` port, or the
// `trigger` port once a second --connect gives it a connection.
TEST(LiveHeadless, BangsFollowTheConnectedPortsAtTheServerRate) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source square50(server, tone_source::shape::square, 50, 0.8);
    tone_source square20(server, tone_source::shape::square, 20, 0.8);
    tone_source level(server, tone_source::shape::sine, 0, 0, 0.5);
    ASSERT_TRUE(square50.running() && square20.running() && level.running());
    struct bang_case {
        std::vector<std::string> connects;
        double rate;
    };
    const bang_case cases[] = {
        {{square50.port()}, 50},
        {{level.port(), square20.port()}, 20}, // a level that never re-arms; the trigger port does
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{ZELK_BINARY, "live",    "--headless", "--duration",
                                      "2",         "--bangs", "--json",     "norv.scope~ @mode trigger @samples 480"};
        for (const auto& port : c.connects) args.insert(args.end(), {"--connect", port});
        temp_folder folder;
        background_run zelk(args, {server.environment()}, folder.path());
        ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
        std::string out = zelk.out();
        auto report = parse_json(out);
        EXPECT_EQ(report["sample_rate"].number, 48000);
        EXPECT_EQ(report["vector_size"].number, 64);
        EXPECT_EQ(report["live"]["audio"].text, "jack");
        EXPECT_EQ(report["live"]["dropped_blocks"].number, 0);
        double seconds = report["frames_fed"].number / 48000;
        EXPECT_NEAR(report["bang_count"].number / seconds, c.rate, 2.0) << out;
        // Bangs one period apart: the sample counts they left at are block-grained and the
        // main loop hands them on, so the median interval is what is exact.
        const auto& bangs = report["bangs"].items;
        ASSERT_GE(bangs.size(), 10u);
        std::vector<double> intervals;
        for (size_t k = 1; k < bangs.size(); ++k)
            intervals.push_back(bangs[k]["sample"].number - bangs[k - 1]["sample"].number);
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
        EXPECT_NEAR(intervals[intervals.size() / 2], 48000 / c.rate, 64) << out;
    }
}

// Without a server the host's own audio thread paces a test signal, at --sample-rate.
TEST(LiveHeadless, NoServerPacesASignalByTheHostsOwnAudioThread) {
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--signal", "square:freq=50", "-r", "8000",
                         "--duration", "2", "--bangs", "--json", "norv.scope~ @mode trigger @samples 80"},
                        {"JACK_DEFAULT_SERVER=zelk-test-no-such-server"}, folder.path());
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    std::string out = zelk.out();
    auto report = parse_json(out);
    EXPECT_EQ(report["live"]["audio"].text, "host");
    EXPECT_EQ(report["sample_rate"].number, 8000);
    EXPECT_NEAR(report["frames_fed"].number / 8000, 2.0, 0.1);
    EXPECT_NEAR(report["bang_count"].number / (report["frames_fed"].number / 8000), 50, 2) << out;
    // No picture is shown or written: the box's repaints paint nothing, and the bangs come all
    // the same (with -o, frames or an animation it paints, as the runs below do).
    EXPECT_EQ(report["live"]["paints"].number, 0) << out;
}

// A one-channel norv.multiscope~ triggered from its own trigger inlet, which nothing feeds: the
// box never triggers, and --measure's replay of what it received says the same (it once
// replayed the first channel as the trigger, and showed twenty captures the box never made).
TEST(LiveHeadless, TheMultiscopesUnfedTriggerInletReplaysAsSilence) {
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--signal", "square:freq=20", "--duration",
                         "1", "--measure", "--json", "norv.multiscope~ 1 @trigger_source 0 @trigger_mode normal"},
                        {"JACK_DEFAULT_SERVER=zelk-test-no-such-server"}, folder.path());
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    std::string out = zelk.out();
    auto report = parse_json(out);
    EXPECT_EQ(report["bang_count"].number, 0) << out;
    EXPECT_EQ(report["measure"]["captures"].number, 0) << out;
    EXPECT_EQ(report["measure"]["shown_samples"].number, 0) << out;
}

// SIGINT and SIGTERM end a live run as --duration does: the outputs are written, the report
// printed, and the status is 0.
TEST(LiveHeadless, AStopSignalEndsTheRunWithItsOutputs) {
    for (int stop : {SIGINT, SIGTERM}) {
        temp_folder folder;
        background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--signal", "sine:freq=4", "-o",
                             folder / "end.png", "--json"},
                            {}, folder.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(zelk.running()) << zelk.err();
        zelk.signal(stop);
        ASSERT_EQ(zelk.wait(30), 0) << zelk.err();
        EXPECT_EQ(find_box(read_png(folder / "end.png")).width, 184);
        EXPECT_GT(parse_json(zelk.out())["live"]["run_s"].number, 1.0);
    }
}

// A paint slower than "interval" (a big box of noise, repainted every millisecond) makes the
// paints late; the run still ends with --duration. A hang test: the bound is generous.
TEST(LiveHeadless, PaintsSlowerThanTheIntervalComeLateAndTheRunStillEnds) {
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--duration", "2", "--signal", "noise",
                         "--size", "1000x500", "-o", folder / "end.png", "--json", "norv.scope~ @interval 1"},
                        {}, folder.path());
    ASSERT_EQ(zelk.wait(20), 0) << "still running 18 s after --duration; " << zelk.err();
    auto report = parse_json(zelk.out());
    EXPECT_GT(report["live"]["paints"].number, 0) << zelk.out();
    EXPECT_GT(report["live"]["late_paints"].number, 0) << zelk.out();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"end.png"});
}

// Every other signal that would end the process (a closed terminal's SIGHUP, a SIGPIPE, ...)
// stops the run as it stops a render: 128 + its number, and nothing left behind, the staged
// picture and animation included.
TEST(LiveHeadless, EveryStoppingSignalEndsTheRunWithNothingLeftBehind) {
    for (int signal : {SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        temp_folder folder;
        background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--duration", "120", "--signal",
                             "sine:freq=4", "-o", folder / "end.png", "--animation", folder / "end.webp"},
                            {}, folder.path());
        bool staged = false;
        for (int i = 0; i < 1000 && !staged && zelk.running(); ++i) {
            int temporaries = 0;
            for (const auto& name : folder.entries())
                temporaries += name.starts_with(".end.png.zelk-") || name.starts_with(".end.webp.zelk-");
            staged = temporaries == 2;
            if (!staged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(staged) << zelk.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // frames being written
        zelk.signal(signal);
        EXPECT_EQ(zelk.wait(30), 128 + signal) << zelk.err();
        EXPECT_NE(zelk.err().find("interrupted; no output written"), std::string::npos) << zelk.err();
        EXPECT_TRUE(folder.entries().empty()) << ::testing::PrintToString(folder.entries());
    }
}

// A report for a reader that has gone (`| head` done): the outputs are in place, nothing is
// left staged, and zelk says the report did not arrive, as for a full disk.
TEST(LiveHeadless, AClosedStandardOutputLeavesNoTemporaries) {
    temp_folder folder;
    zelk::cli::testing::run_setup setup;
    setup.output_to_closed_pipe = true;
    zelk::cli::testing::run_result result =
        zelk::cli::testing::run_zelk({"live", "--headless", "--no-server", "--duration", "1", "--signal", "sine:freq=4",
                                      "--json", "-o", folder / "end.png"},
                                     setup);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("to standard output: Broken pipe"), std::string::npos) << result.err;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"end.png"});
}

// --frames takes a frame every 1/fps seconds of the run's own clock.
TEST(LiveHeadless, FramesFollowTheWallClock) {
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--no-server", "--signal", "sine:freq=4", "--duration",
                         "1.5", "--fps", "10", "--frames", folder / "frames"},
                        {}, folder.path());
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    std::vector<std::string> frames = folder.entries("frames");
    std::sort(frames.begin(), frames.end());
    ASSERT_EQ(frames.size(), 15u);
    EXPECT_EQ(frames.front(), "frame-00000.png");
    EXPECT_EQ(frames.back(), "frame-00014.png");
}

// The server's block size changes mid-run: the box's audio starts again at the new size and the
// bangs go on at the rate of the port.
TEST(LiveHeadless, RestartsTheAudioWhenTheServerChangesItsBlockSize) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source square(server, tone_source::shape::square, 50, 0.8);
    ASSERT_TRUE(square.running());
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--connect", square.port(), "--duration", "3", "--bangs",
                         "--json", "norv.scope~ @mode trigger @samples 480"},
                        {server.environment()}, folder.path());
    // Once zelk has connected its audio runs; a loaded machine may take seconds to get there.
    ASSERT_TRUE(square.wait_for_connection(30)) << zelk.err();
    ASSERT_TRUE(square.set_buffer_size(256));
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    std::string out = zelk.out();
    auto report = parse_json(out);
    EXPECT_EQ(report["vector_size"].number, 256);
    EXPECT_EQ(report["live"]["audio_restarts"].number, 1) << out;
    const auto& bangs = report["bangs"].items;
    ASSERT_FALSE(bangs.empty());
    EXPECT_GT(bangs.back()["time_s"].number, 2.5) << "the bangs stopped at the change";
    EXPECT_NEAR(report["bang_count"].number / (report["frames_fed"].number / 48000), 50, 3) << out;
}

} // namespace
} // namespace zelk::live::testing
