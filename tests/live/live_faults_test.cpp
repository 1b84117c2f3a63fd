// zelk live when its surroundings fail: no server, a port that does not exist, no display, a box
// too large to draw, the server going away mid-run. Each is a clear error, exit status 2, and no output file.
#include "live_fixture.h"
#include "temp_folder.h"

#include <chrono>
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

TEST(LiveFaults, ServerGoingAwayEndsTheRunWithoutAPartialFile) {
    jack_server server;
    ASSERT_TRUE(server.started());
    tone_source tone(server, tone_source::shape::sine, 10, 0.8);
    ASSERT_TRUE(tone.running());
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--headless", "--connect", tone.port(), "--duration", "20", "-o",
                         folder / "live.png", "--frames", folder / "frames"},
                        {server.environment()}, folder.path());
    // Well into the run: the first frames have been written under their temporary names.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(zelk.running()) << zelk.err();
    server.stop();
    EXPECT_EQ(zelk.wait(15), 2) << zelk.err();
    EXPECT_NE(zelk.err().find("the JACK server went away"), std::string::npos) << zelk.err();
    EXPECT_TRUE(folder.entries().empty());
}

} // namespace
} // namespace zelk::live::testing
