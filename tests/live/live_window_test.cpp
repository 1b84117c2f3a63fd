// The window of zelk live under Xvfb, driven as a user drives it with xdotool: the trace
// where the port's level says, space freezing it, an inspector edit moving it, a resize
// resizing the box, s saving the box, m switching the mode, q quitting; t and a stepping the
// bench scope's trigger mode and arming it.
#include "tests/cli/json_value.h"
#include "tests/live/box_picture.h"
#include "tests/live/live_fixture.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace zelk::live::testing {
namespace {

using zelk::cli::testing::parse_json;
using zelk::cli::testing::read_png;
using zelk::cli::testing::temp_folder;

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.started());
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(level.running());
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return command_output(argv, {display.environment()});
    }

    // The visible window of class zelk, "" until it shows.
    std::string find_window() {
        std::string found = xdotool({"search", "--onlyvisible", "--class", "zelk"});
        return found.substr(0, found.find('\n'));
    }

    box_area screenshot(const std::string& window) {
        std::string shot = folder / "shot.png";
        command_output({"import", "-window", window, "png:" + shot}, {display.environment()});
        box_area box = find_box(read_png(shot));
        std::filesystem::remove(shot);
        return box;
    }

    // The window of the run, once it shows ("" when it never does).
    std::string wait_for_window(background_run& zelk) {
        std::string window;
        for (int i = 0; i < 150 && window.empty() && zelk.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window = find_window();
        }
        return window;
    }

    // The name of the PNG that s saved in the run's folder, once it is there.
    std::string wait_for_saved_picture() {
        for (int i = 0; i < 100; ++i) {
            for (const auto& name : folder.entries()) {
                if (name.rfind("zelk-live-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
                    return name;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // Takes screenshots until `wanted` holds (or 10 s pass) and returns the last.
    box_area screenshot_until(const std::string& window, const std::function<bool(const box_area&)>& wanted) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        box_area box = screenshot(window);
        while (!wanted(box) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            box = screenshot(window);
        }
        return box;
    }

    virtual_display display;
    jack_server server;
    tone_source level{server, tone_source::shape::sine, 0, 0, 0.5};
    temp_folder folder;
};

// With the default range a DC level v sits at H * (v + 1) / 2 from the top; range 1 -1 mirrors it.
TEST_F(LiveWindow, ShowsTheBoxAndFollowsKeysResizesAndTheInspector) {
    // A trace three pixels wide shows its colour unblended in its middle row.
    background_run zelk(
        {ZELK_BINARY, "live", "--connect", level.port(), "--bangs", "--json", "norv.scope~ @line_width 3"},
        {display.environment(), server.environment()}, folder.path());
    std::string window = wait_for_window(zelk);
    ASSERT_FALSE(window.empty()) << zelk.err();
    EXPECT_NE(xdotool({"getwindowname", window}).find("zelk live: norv.scope~ @line_width 3"), std::string::npos);
    xdotool({"windowfocus", "--sync", window});

    auto at = [](double fraction) {
        return
            [fraction](const box_area& b) { return b.width > 0 && std::abs(b.trace_row - b.height * fraction) < 1.5; };
    };
    box_area shown = screenshot_until(window, at(0.75));
    ASSERT_GT(shown.width, 100);
    EXPECT_NEAR(shown.trace_row, shown.height * 0.75, 1.5);

    // Space freezes the scope: it draws its trace in the inactive colour, and again in the
    // active one when space comes again.
    constexpr uint32_t active_line = 0xff5ceb9e, inactive_line = 0xff408061; // the default line colours
    auto coloured = [](uint32_t colour) {
        return [colour](const box_area& b) { return channel_distance(b.trace_colour, colour) <= 8; };
    };
    EXPECT_TRUE(coloured(active_line)(shown)) << std::hex << shown.trace_colour;
    xdotool({"key", "space"});
    box_area frozen = screenshot_until(window, coloured(inactive_line));
    EXPECT_TRUE(coloured(inactive_line)(frozen)) << std::hex << frozen.trace_colour;
    xdotool({"key", "space"});
    box_area again = screenshot_until(window, coloured(active_line));
    EXPECT_TRUE(coloured(active_line)(again)) << std::hex << again.trace_colour;

    // The inspector's second row is "range" (after "active"): mirrored, the trace moves to the other side.
    xdotool({"key", "Escape", "Tab", "Tab", "ctrl+a"});
    xdotool({"type", "1 -1"});
    xdotool({"key", "Return", "Escape"});
    box_area mirrored = screenshot_until(window, at(0.25));
    EXPECT_NEAR(mirrored.trace_row, mirrored.height * 0.25, 1.5);

    // A bigger window makes a bigger box, painted at its new size.
    xdotool({"windowsize", "--sync", window, "1100", "600"});
    box_area bigger = screenshot_until(window, [&](const box_area& b) { return b.width > shown.width + 100; });
    EXPECT_GT(bigger.width, shown.width + 100);
    EXPECT_GT(bigger.height, shown.height + 50);
    EXPECT_NEAR(bigger.trace_row, bigger.height * 0.25, 1.5);

    // s saves the box as it shows, at the window's scale (1 under Xvfb), beside a timestamped name.
    xdotool({"key", "s"});
    std::string saved = wait_for_saved_picture();
    ASSERT_FALSE(saved.empty());
    box_area file = find_box(read_png(folder / saved));
    EXPECT_EQ(file.width, bigger.width);
    EXPECT_EQ(file.height, bigger.height);

    // t and a are for classes with a trigger mode and an arm message: this one says nothing of
    // them (an attribute or a message it lacks would be an error on standard error).
    xdotool({"key", "t", "a"});

    // m switches to trigger mode: the level above the threshold triggers; q ends the run.
    xdotool({"key", "m"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "q"});
    ASSERT_EQ(zelk.wait(15), 0) << zelk.err();
    EXPECT_EQ(zelk.err(), "");
    auto report = parse_json(zelk.out());
    EXPECT_GE(report["bang_count"].number, 1) << zelk.out();
    EXPECT_EQ(report["live"]["dropped_blocks"].number, 0);
}

// What the window writes under the box, as pixels: the rows between the box and the status line.
std::vector<uint32_t> readout_pixels(const png_picture& picture, const box_area& box) {
    std::vector<uint32_t> pixels;
    for (int y = box.top + box.height + 2; y < std::min(picture.height, box.top + box.height + 60); ++y)
        for (int x = box.left; x < box.left + box.width; ++x) pixels.push_back(picture.pixels[y * picture.width + x]);
    return pixels;
}

// The scope's keys after each kind of inspector control: a switch and a drop-down give them
// back, an entry being edited keeps them until Escape. s is the probe: it saves a picture, which
// no control does. Then the readouts, the inspector hidden, and Ctrl+Q.
TEST_F(LiveWindow, KeysReachTheScopeAfterEveryControlButAnEntryBeingEdited) {
    // The window's texts as it closes, to read the readouts by their words (the pixels under the
    // box would change with any text there, the console's or the status line's too).
    const std::string dump = folder / "widgets.txt";
    background_run zelk({ZELK_BINARY, "live", "--connect", level.port(), "norv.scope~"},
                        {display.environment(), server.environment(), "ZELK_LIVE_WIDGET_DUMP=" + dump}, folder.path());
    std::string window = wait_for_window(zelk);
    ASSERT_FALSE(window.empty()) << zelk.err();
    xdotool({"windowfocus", "--sync", window});
    auto pictures = [&] {
        size_t n = 0;
        for (const auto& name : folder.entries()) n += name.rfind("zelk-live-", 0) == 0;
        return n;
    };
    auto wait_for_pictures = [&](size_t wanted) {
        for (int i = 0; i < 100 && pictures() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pictures();
    };
    // Names are by the second: one picture a second keeps them apart without a "-2".
    auto next_second = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };

    xdotool({"key", "Tab"}); // the "active" switch
    xdotool({"key", "s"});
    EXPECT_EQ(wait_for_pictures(1), 1u) << "after a switch";
    next_second();
    xdotool({"key", "Escape", "Tab", "Tab", "End", "s"}); // "range", being edited: the s is typed
    xdotool({"key", "Escape", "s"});
    EXPECT_EQ(wait_for_pictures(2), 2u) << "after an entry and Escape";
    next_second();
    xdotool({"key", "Tab", "Tab", "Tab", "s"}); // the grid's drop-down
    EXPECT_EQ(wait_for_pictures(3), 3u) << "after a drop-down";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pictures(), 3u) << "the entry kept its s";

    // The readouts are there, and say more once the scope is in trigger mode (its trigger level).
    std::string shot = folder / "shot.png";
    auto readouts = [&] {
        command_output({"import", "-window", window, "png:" + shot}, {display.environment()});
        png_picture picture = read_png(shot);
        std::filesystem::remove(shot);
        return readout_pixels(picture, find_box(picture));
    };
    std::vector<uint32_t> before = readouts();
    ASSERT_FALSE(before.empty());
    EXPECT_NE(std::count(before.begin(), before.end(), before.front()), static_cast<long>(before.size()))
        << "no text under the box";
    xdotool({"key", "m"});
    std::vector<uint32_t> after = before;
    for (int i = 0; i < 50 && after == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = readouts();
    }
    EXPECT_NE(after, before) << "the readouts did not follow the mode";

    // Without the inspector the window goes narrower than the inspector alone.
    xdotool({"key", "i"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"windowsize", "--sync", window, "300", "400"});
    std::string geometry;
    for (int i = 0; i < 20; ++i) {
        geometry = xdotool({"getwindowgeometry", window});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    size_t at = geometry.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    EXPECT_LT(std::stoi(geometry.substr(at + 10)), 360) << geometry;

    xdotool({"key", "ctrl+q"});
    EXPECT_EQ(zelk.wait(15), 0) << zelk.err();
    // The default scope: 44100 samples of 48 kHz over 4 divisions, 2 over 3 divisions; the level in
    // trigger mode; the edges' values; the measurements of the steady level.
    std::ifstream in(dump);
    std::stringstream shown;
    shown << in.rdbuf();
    for (const char* readout :
         {"GtkLabel\t230 ms/div, 919 ms per screen | 0.667 per div\t", "GtkInscription\ttrigger up at 0\t",
          "GtkLabel\t1\t", "GtkLabel\t-1\t", "GtkInscription\tp-p 0 | RMS 0.5 | DC 0.5 |"})
        EXPECT_NE(shown.str().find(readout), std::string::npos) << readout << "\n" << shown.str();
}

// The bench scope's keys, read back from its state outlet. A 5 Hz sine fires every 200 ms; in
// auto mode the 100 ms timeout runs it free ("auto") between the triggers, in normal mode it
// waits for them, in single mode it holds ("stopped") after one.
TEST_F(LiveWindow, StepsTheTriggerModeAndArmsTheBenchScope) {
    tone_source sine{server, tone_source::shape::sine, 5, 0.5};
    ASSERT_TRUE(sine.running());
    background_run zelk(
        {ZELK_BINARY, "live", "--connect", sine.port(), "--outlets", "--json", "norv.benchscope~ @samples 480"},
        {display.environment(), server.environment()}, folder.path());
    std::string window = wait_for_window(zelk);
    ASSERT_FALSE(window.empty()) << zelk.err();
    xdotool({"windowfocus", "--sync", window});
    // Typed into an inspector entry (the first one, range, after the "active" switch), t and a are only text.
    xdotool({"key", "Tab", "Tab"});
    xdotool({"type", "ta"});
    xdotool({"key", "Escape"});
    auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
    wait();
    for (const char* key : {"t", "t", "a", "t"}) { // normal, single, armed again, auto
        xdotool({"key", key});
        wait();
    }
    xdotool({"key", "m"}); // the class has no mode: nothing happens
    xdotool({"key", "q"});
    ASSERT_EQ(zelk.wait(15), 0) << zelk.err();

    // The states, cut where single mode held: before, between and after.
    std::vector<std::vector<std::string>> parts(1);
    auto report = parse_json(zelk.out());
    for (const auto& line : report["console"].items)
        EXPECT_EQ(line["text"].text.find("mode"), std::string::npos) << line["text"].text;
    for (const auto& event : report["outlets"].items) {
        if (event["outlet"].number != 2) continue;
        if (event["message"].text == "stopped")
            parts.emplace_back();
        else
            parts.back().push_back(event["message"].text);
    }
    ASSERT_EQ(parts.size(), 3u) << zelk.out();
    auto last_auto = std::find(parts[0].rbegin(), parts[0].rend(), "auto");
    ASSERT_NE(last_auto, parts[0].rend()) << "auto mode first: " << zelk.out();
    // Normal mode's captures, then single mode's one, with no free run between them.
    EXPECT_GE(std::count(parts[0].rbegin(), last_auto, "triggered"), 3) << zelk.out();
    EXPECT_EQ(parts[1], (std::vector<std::string>{"armed", "triggered"})) << zelk.out();
    EXPECT_NE(std::find(parts[2].begin(), parts[2].end(), "auto"), parts[2].end()) << "auto mode again: " << zelk.out();
}

// On a screen of two device pixels per point the view paints at scale 2: the box on the screen
// and the picture s saves have the same device pixels, twice the box's points.
TEST_F(LiveWindow, PaintsAtTheWindowsScaleFactor) {
    background_run zelk({ZELK_BINARY, "live", "--connect", level.port()},
                        {display.environment(), server.environment(), "GDK_SCALE=2"}, folder.path());
    std::string window = wait_for_window(zelk);
    ASSERT_FALSE(window.empty()) << zelk.err();
    xdotool({"windowfocus", "--sync", window});
    // Once a second of the level has filled the history, the trace lies flat at three quarters;
    // and once two screenshots in turn show the box at one size, the window has its final size
    // (on a loaded machine the first paints can come before it).
    box_area previous;
    box_area shown = screenshot_until(window, [&previous](const box_area& b) {
        const bool settled = b.width == previous.width && b.height == previous.height;
        previous = b;
        return settled && b.width > 0 && std::abs(b.trace_row - b.height * 0.75) < 2;
    });
    xdotool({"key", "s"});
    std::string saved = wait_for_saved_picture();
    ASSERT_FALSE(saved.empty());
    box_area file = find_box(read_png(folder / saved));
    EXPECT_EQ(file.width, shown.width);
    EXPECT_EQ(file.height, shown.height);
    EXPECT_EQ(file.width % 2, 0);
    EXPECT_NEAR(file.trace_row, file.height * 0.75, 2.0);
    xdotool({"key", "q"});
    EXPECT_EQ(zelk.wait(15), 0) << zelk.err();
}

// The window's loop sleeps in the host's own wait: SIGINT and SIGTERM wake it and end the run
// as --duration does, with the outputs written, the report printed and status 0.
TEST_F(LiveWindow, AStopSignalEndsTheWindowsRunWithItsOutputs) {
    for (int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        std::filesystem::remove(folder / "end.png");
        background_run zelk({ZELK_BINARY, "live", "--connect", level.port(), "-o", folder / "end.png", "--json"},
                            {display.environment(), server.environment()}, folder.path());
        std::string window = wait_for_window(zelk);
        ASSERT_FALSE(window.empty()) << zelk.err();
        screenshot_until(window, [](const box_area& b) { return b.width > 0; });
        zelk.signal(stop);
        ASSERT_EQ(zelk.wait(30), 0) << zelk.err();
        EXPECT_GT(find_box(read_png(folder / "end.png")).width, 0);
        EXPECT_GT(parse_json(zelk.out())["live"]["paints"].number, 0) << zelk.out();
    }
}

// The name of every thread of process `pid`.
std::vector<std::string> thread_names(int pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

// Under Xvfb GTK's GL renderer draws through Mesa's software rasteriser, which by default wakes a
// thread per core several times a frame: the window asks for one, unless the user chose.
TEST_F(LiveWindow, DrawsThroughOneSoftwareRasteriserThreadUnlessTheUserChoseMore) {
    struct setting {
        const char* environment; // "" leaves LP_NUM_THREADS unset
        size_t threads;
    };
    for (const setting& c : {setting{"", 1}, setting{"LP_NUM_THREADS=3", 3}}) {
        SCOPED_TRACE(c.environment);
        std::vector<std::string> environment{display.environment(), server.environment()};
        if (*c.environment != 0) environment.emplace_back(c.environment);
        background_run zelk({ZELK_BINARY, "live", "--connect", level.port()}, environment, folder.path());
        std::string window = wait_for_window(zelk);
        ASSERT_FALSE(window.empty()) << zelk.err();
        // The box has been drawn once the trace shows: the renderer and its threads are up by then.
        screenshot_until(window, [](const box_area& b) { return b.width > 0; });
        std::vector<std::string> names = thread_names(zelk.pid());
        const auto rasterisers = static_cast<size_t>(std::count_if(
            names.begin(), names.end(), [](const std::string& name) { return name.rfind("llvmpipe-", 0) == 0; }));
        xdotool({"key", "--window", window, "q"});
        EXPECT_EQ(zelk.wait(15), 0) << zelk.err();
        if (rasterisers == 0) GTEST_SKIP() << "GTK draws without Mesa's software rasteriser here";
        EXPECT_EQ(rasterisers, c.threads);
    }
}

// The X server going away under the window (its session ended) ends the run as a server that
// went away does: status 2 and a line that says so, not GTK's silent status 1.
TEST(LiveWindowServer, LosingTheXServerEndsTheRunWithAMessage) {
    virtual_display display;
    ASSERT_TRUE(display.started());
    temp_folder folder;
    // Few samples a column and an even width: the trace stays sparse whatever the window makes of the box.
    background_run zelk(
        {ZELK_BINARY, "live", "--no-server", "--signal", "sine:freq=4", "--size", "200x68", "norv.scope~ @samples 100"},
        {display.environment()}, folder.path());
    std::string window;
    for (int i = 0; i < 150 && window.empty() && zelk.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string found =
            command_output({"xdotool", "search", "--onlyvisible", "--class", "zelk"}, {display.environment()});
        window = found.substr(0, found.find('\n'));
    }
    ASSERT_FALSE(window.empty()) << zelk.err();
    display.stop();
    EXPECT_EQ(zelk.wait(30), 2) << zelk.err();
    EXPECT_NE(zelk.err().find("zelk: the X server went away"), std::string::npos) << zelk.err();
}

} // namespace
} // namespace zelk::live::testing
