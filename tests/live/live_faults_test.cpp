// zelk live when its surroundings fail: no server, a port that does not exist, no display, a box
// too large to draw, the server going away mid-run. Each is a clear error and exit status 2; only a run
// that had started, and lost its server, writes what it kept.
#include "live_fixture.h"
#include "temp_folder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace zelk::live::testing {
namespace {

using zelk::cli::testing::temp_folder;

TEST(LiveFaults, RefusesBeforeAnyAudioRuns) {
    jack_server server;
    ASSERT_TRUE(server.started());
    struct fault_case {
        const char* what;
        std::vector<std::string> args;
        std::string environment;
        const char* says;
    };
    const fault_case cases[] = {
        {"no server",
         {"--headless"},
         "JACK_DEFAULT_SERVER=" + server.name() + "-none",
         "no JACK server running; start one, or use --no-server"},
        {"no such port",
         {"--headless", "--connect", "nosuch:out"},
         server.environment(),
         "--connect 'nosuch:out': no such JACK port"},
        {"no display", {}, server.environment(), "no display to open the window on"},
        {"a box too large to draw",
         {"--headless", "--size", "8192x8192", "--scale", "3"},
         server.environment(),
         "is 24576x24576 device pixels; at most"},
        // As render refuses it: the object would drop the words without a word.
        {"words for a message that takes none",
         {"--headless", "--send", "0.5 bang 1 2 3"},
         server.environment(),
         "--send '0.5 bang 1 2 3': 'bang' takes no arguments, got '1 2 3'"},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        std::vector<std::string> args{ZELK_BINARY, "live", "--duration", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (!c.args.empty()) args.insert(args.end(), {"-o", folder / "live.png"});
        // Run where the environment has no display unless the case gives one.
        background_run zelk(args, {c.environment}, folder.path());
        EXPECT_EQ(zelk.wait(30), 2) << c.what << "\n" << zelk.err();
        EXPECT_NE(zelk.err().find(c.says), std::string::npos) << c.what << "\n" << zelk.err();
        EXPECT_TRUE(folder.entries().empty()) << c.what;
    }
}

// What was kept until the server went away is written: the picture, the frames so far and the
// bangs, with a message and an error's status.
TEST(LiveFaults, ServerGoingAwayKeepsWhatTheRunCollected) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source tone(server, tone_source::shape::square, 10, 0.8);
    ASSERT_TRUE(tone.running());
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--connect", tone.port(), "--duration", "20", "-o",
                         folder / "live.png", "--frames", folder / "frames", "--bangs", "norv.scope~ @mode trigger"},
                        {server.environment()}, folder.path());
    // Well into the run: frames and bangs have been collected.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(zelk.running()) << zelk.err();
    server.stop();
    EXPECT_EQ(zelk.wait(15), 2) << zelk.err();
    EXPECT_NE(zelk.err().find("the JACK server went away"), std::string::npos) << zelk.err();
    EXPECT_NE(zelk.err().find("what was kept until then is written"), std::string::npos) << zelk.err();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "live.png"));
    EXPECT_FALSE(std::filesystem::is_empty(folder / "frames"));
    EXPECT_NE(zelk.out().find("bang "), std::string::npos) << zelk.out();
    for (const auto& name : folder.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A port almost named right is named back, for either inlet; with --signal on the first inlet,
// the one --connect reaches the trigger port.
TEST(LiveFaults, ConnectSuggestsTheNearMissAndReachesTheTriggerBesideASignal) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source tone(server, tone_source::shape::sine, 10, 0.8);
    ASSERT_TRUE(tone.running());
    std::string typo = tone.port();
    typo.back() = 'x'; // "tone-1:oux"
    temp_folder folder;
    background_run wrong({ZELK_BINARY, "live", "--headless", "--duration", "1", "--connect", typo},
                         {server.environment()}, folder.path());
    EXPECT_EQ(wrong.wait(30), 2) << wrong.err();
    EXPECT_NE(wrong.err().find("did you mean '" + tone.port() + "'?"), std::string::npos) << wrong.err();

    background_run beside(
        {ZELK_BINARY, "live", "--headless", "--duration", "1", "--json", "--signal", "sine", "--connect", tone.port()},
        {server.environment()}, folder.path());
    ASSERT_EQ(beside.wait(30), 0) << beside.err();
    EXPECT_NE(beside.out().find(":trigger <- " + tone.port()), std::string::npos) << beside.out();
}

} // namespace
} // namespace zelk::live::testing
