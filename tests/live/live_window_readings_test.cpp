// What the window of zelk live says, read back as text: the window writes its widgets' texts and
// tooltips to the file ZELK_LIVE_WIDGET_DUMP names as it closes. The readouts follow the signal,
// a typed value the attribute cannot take is refused with its reason, the rows carry the
// descriptions of the installed reference pages; --measure and Ctrl+W work with the window; and
// an X server that goes away leaves what the run kept written.
#include "tests/cli/json_value.h"
#include "tests/live/live_fixture.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace zelk::live::testing {
namespace {

using zelk::cli::testing::parse_json;
using zelk::cli::testing::temp_folder;

// One line of the window's dump: TYPE, TEXT, TOOLTIP.
struct shown_widget {
    std::string type, text, tooltip;
};

std::vector<shown_widget> read_dump(const std::string& path) {
    std::vector<shown_widget> widgets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        shown_widget w;
        std::istringstream fields(line);
        std::getline(fields, w.type, '\t');
        std::getline(fields, w.text, '\t');
        std::getline(fields, w.tooltip, '\t');
        widgets.push_back(w);
    }
    return widgets;
}

std::string dump_text(const std::vector<shown_widget>& widgets) {
    std::string all;
    for (const auto& w : widgets) all += w.type + " | " + w.text + " | " + w.tooltip + "\n";
    return all;
}

class LiveWindowReadings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.started());
        ASSERT_TRUE(server.started());
    }

    std::vector<std::string> environment() const {
        return {display.environment(), server.environment(), "ZELK_LIVE_WIDGET_DUMP=" + dump_path()};
    }
    std::string dump_path() const { return folder / "widgets.txt"; }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return command_output(argv, {display.environment()});
    }

    // The run's window once it shows, with the keyboard's focus ("" when it never shows).
    std::string wait_for_window(background_run& zelk) {
        std::string window;
        for (int i = 0; i < 300 && window.empty() && zelk.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string found = xdotool({"search", "--onlyvisible", "--class", "zelk"});
            window = found.substr(0, found.find('\n'));
        }
        if (!window.empty()) xdotool({"windowfocus", "--sync", window});
        return window;
    }

    virtual_display display;
    jack_server server;
    temp_folder folder;
};

// The measurements strip's peak-to-peak, from "p-p 1.6 | RMS ..."; NaN without one.
double shown_peak_to_peak(const std::vector<shown_widget>& widgets) {
    for (const auto& w : widgets)
        if (w.type == "GtkInscription" && w.text.rfind("p-p ", 0) == 0) return std::stod(w.text.substr(4));
    return std::nan("");
}

// Two sines of different amplitudes: the strip says each one's peak-to-peak, not the same text.
TEST_F(LiveWindowReadings, TheMeasurementsFollowTheSignal) {
    for (double amplitude : {0.2, 0.8}) {
        SCOPED_TRACE(amplitude);
        tone_source sine(server, tone_source::shape::sine, 50, amplitude);
        ASSERT_TRUE(sine.running());
        std::filesystem::remove(dump_path());
        background_run zelk({ZELK_BINARY, "live", "--connect", sine.port(), "--duration", "3", "norv.scope~"},
                            environment(), folder.path());
        ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
        auto widgets = read_dump(dump_path());
        EXPECT_NEAR(shown_peak_to_peak(widgets), 2 * amplitude, 0.02) << dump_text(widgets);
    }
}

// "abc" typed into the interval entry is refused with the reason, and the object keeps its
// interval: once the inspector shows the object again (space twice refreshes it), the entry says 40.
TEST_F(LiveWindowReadings, ATypedValueTheAttributeCannotTakeIsRefusedWithItsReason) {
    tone_source level(server, tone_source::shape::sine, 0, 0, 0.5);
    ASSERT_TRUE(level.running());
    background_run zelk({ZELK_BINARY, "live", "--connect", level.port(), "norv.scope~"}, environment(), folder.path());
    std::string window = wait_for_window(zelk);
    ASSERT_FALSE(window.empty()) << zelk.err();
    // From the box: active, range, grid, the two divisions, the two line widths, smooth,
    // decay_time, rounded, interval.
    std::vector<std::string> keys{"key"};
    keys.insert(keys.end(), 11, "Tab");
    xdotool(keys);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "abc"});
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"key", "Escape", "space", "space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"key", "q"});
    ASSERT_EQ(zelk.wait(15), 0) << zelk.err();

    auto widgets = read_dump(dump_path());
    std::string all = dump_text(widgets);
    bool reason_shown = false;
    for (const auto& w : widgets)
        reason_shown |= w.text.find("bad value 'abc' for attribute 'interval'") != std::string::npos &&
                        w.text.find("expected a number") != std::string::npos;
    EXPECT_TRUE(reason_shown) << all;
    std::string interval_entry;
    for (size_t i = 0; i + 1 < widgets.size(); ++i)
        if (widgets[i].type == "GtkLabel" && widgets[i].tooltip.rfind("interval", 0) == 0)
            interval_entry = widgets[i + 1].type + " " + widgets[i + 1].text;
    EXPECT_EQ(interval_entry, "GtkEntry 40") << all;
}

// The bench scope installs a reference page; its rows' captions carry the page's descriptions.
TEST_F(LiveWindowReadings, RowsCarryTheDescriptionsOfTheInstalledReferencePage) {
    background_run zelk({ZELK_BINARY, "live", "--no-server", "--signal", "sine", "norv.benchscope~"}, environment(),
                        folder.path());
    ASSERT_FALSE(wait_for_window(zelk).empty()) << zelk.err();
    xdotool({"key", "q"});
    ASSERT_EQ(zelk.wait(15), 0) << zelk.err();
    auto widgets = read_dump(dump_path());
    const std::string wanted = "holdoff: The shortest time in milliseconds from one trigger to the next";
    bool found = false;
    for (const auto& w : widgets) found |= w.type == "GtkLabel" && w.tooltip == wanted;
    EXPECT_TRUE(found) << dump_text(widgets);
}

// --measure with the window: the report has the measurements of the samples the port received.
TEST_F(LiveWindowReadings, MeasureAndTheOutputsWorkWithTheWindow) {
    tone_source level(server, tone_source::shape::sine, 0, 0, 0.5);
    ASSERT_TRUE(level.running());
    background_run zelk({ZELK_BINARY, "live", "--connect", level.port(), "--duration", "2", "--measure", "--json", "-o",
                         "end.png", "--frames", "frames", "norv.scope~"},
                        environment(), folder.path());
    ASSERT_EQ(zelk.wait(60), 0) << zelk.err();
    // The outputs of render too: the box as the window showed it at the end, and a frame every 1/25 s.
    EXPECT_GT(std::filesystem::file_size(std::filesystem::path(folder.path()) / "end.png"), 0u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.path()) / "frames" / "frame-00049.png"));
    auto measured = parse_json(zelk.out())["measure"];
    EXPECT_GT(measured["shown_samples"].number, 0) << zelk.out();
    EXPECT_NEAR(measured["maximum"].number, 0.5, 1e-6) << zelk.out();
    EXPECT_NEAR(measured["minimum"].number, 0.5, 1e-6) << zelk.out();
}

// Ctrl+W quits as Ctrl+Q does, with the run's ordinary end.
TEST_F(LiveWindowReadings, ControlWQuits) {
    background_run zelk({ZELK_BINARY, "live", "--no-server", "--signal", "sine", "norv.scope~"}, environment(),
                        folder.path());
    ASSERT_FALSE(wait_for_window(zelk).empty()) << zelk.err();
    xdotool({"key", "ctrl+w"});
    EXPECT_EQ(zelk.wait(15), 0) << zelk.err();
}

// The X server going away mid-run: the bangs and the measurements kept until then are in the
// report, the picture as the window last showed it, with the message and an error's status.
TEST(LiveWindowServerLoss, LosingTheXServerWritesWhatWasKept) {
    virtual_display display;
    ASSERT_TRUE(display.started());
    temp_folder folder;
    background_run zelk({ZELK_BINARY, "live", "--no-server", "--signal", "square:freq=10", "--duration", "60",
                         "--measure", "--bangs", "--json", "-o", "kept.png", "norv.scope~ @mode trigger @samples 480"},
                        {display.environment()}, folder.path());
    std::string window;
    for (int i = 0; i < 300 && window.empty() && zelk.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string found =
            command_output({"xdotool", "search", "--onlyvisible", "--class", "zelk"}, {display.environment()});
        window = found.substr(0, found.find('\n'));
    }
    ASSERT_FALSE(window.empty()) << zelk.err();
    // A square of 10 Hz has triggered many times by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    display.stop();
    ASSERT_EQ(zelk.wait(30), 2) << zelk.err();
    EXPECT_NE(zelk.err().find("zelk: the X server went away"), std::string::npos) << zelk.err();
    EXPECT_NE(zelk.err().find("what was kept until then is written"), std::string::npos) << zelk.err();
    auto report = parse_json(zelk.out());
    EXPECT_GE(report["bang_count"].number, 5) << zelk.out();
    EXPECT_EQ(report["bangs"].items.size(), report["bang_count"].number) << zelk.out();
    // The capture after a rising edge of the square: its upper half.
    EXPECT_GT(report["measure"]["shown_samples"].number, 0) << zelk.out();
    EXPECT_EQ(report["measure"]["maximum"].number, 1) << zelk.out();
    EXPECT_GT(std::filesystem::file_size(std::filesystem::path(folder.path()) / "kept.png"), 0u);
}

} // namespace
} // namespace zelk::live::testing
