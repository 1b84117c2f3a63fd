// What each display mode draws, read back from the painted box: the channels in their own
// colours over one grid, each in its own lane, an XY figure on its diagonal, and a mono signal
// upright in the goniometer.

#include "tests/scope/scope_host.h"

#include <cmath>
#include <string>

namespace multiscope_test {
namespace {

using scope_test::scope_box;
using PictureTest = scope_test::ScopeTest;

zelk::signal_source sine(double freq, double amp) {
    return [=](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i)
            out[i] = amp * std::sin(2.0 * M_PI * freq * static_cast<double>(first + i) / 44100.0);
    };
}

// Rows of column x whose pixel is mostly of the colour (r, g, b), within a tolerance.
int rows_like(const zelk::image& img, int x, int r, int g, int b, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        if (std::abs(scope_test::red_at(img, x, y) - r) < 60 && std::abs(scope_test::green_at(img, x, y) - g) < 60 &&
            std::abs(scope_test::blue_at(img, x, y) - b) < 60)
            ++n;
    return n;
}

zelk::image render(const std::string& text, double freq1, double freq2, double side = 0.0) {
    scope_box box(text);
    if (side > 0.0) zelk::set_box_size(box.object(), side, side);
    box.feed(0, sine(freq1, 0.8));
    box.feed(1, sine(freq2, 0.8));
    zelk::dsp_start();
    zelk::advance(300);
    return box.paint();
}

TEST_F(PictureTest, LanesPutEachChannelInItsOwnStrip) {
    // Channel 1 is yellow, channel 2 cyan (the default colours).
    const zelk::image img = render("norv.multiscope~ 2 @display lanes @samples 441 @show_trigger 0", 200, 300);
    int yellow_top = 0, yellow_bottom = 0, cyan_top = 0, cyan_bottom = 0;
    for (int x = 10; x < 170; x += 4) {
        yellow_top += rows_like(img, x, 255, 217, 51, 0, 34);
        yellow_bottom += rows_like(img, x, 255, 217, 51, 34, 68);
        cyan_top += rows_like(img, x, 77, 217, 255, 0, 34);
        cyan_bottom += rows_like(img, x, 77, 217, 255, 34, 68);
    }
    EXPECT_GT(yellow_top, 20);
    EXPECT_EQ(yellow_bottom, 0);
    EXPECT_GT(cyan_bottom, 20);
    EXPECT_EQ(cyan_top, 0);
}

TEST_F(PictureTest, TimeModeDrawsAllChannelsOverOneGrid) {
    const zelk::image img = render("norv.multiscope~ 2 @samples 441 @show_trigger 0", 200, 300);
    int yellow = 0, cyan = 0;
    for (int x = 10; x < 170; x += 4) {
        yellow += rows_like(img, x, 255, 217, 51, 0, 68);
        cyan += rows_like(img, x, 77, 217, 255, 0, 68);
    }
    EXPECT_GT(yellow, 20);
    EXPECT_GT(cyan, 20);
}

TEST_F(PictureTest, FewerSamplesThanColumnsAreJoinedByLinesNotSteps) {
    // Twenty samples of a slow ramp over 184 columns: a staircase would have flat runs of nine
    // columns; lines between the samples climb in every fourth column.
    scope_box box("norv.multiscope~ 1 @samples 20 @show_trigger 0 @trigger_mode normal @trigger_position 0");
    box.feed(0, [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = -0.9 + 0.0225 * static_cast<double>((first + i) % 80);
    });
    zelk::dsp_start();
    zelk::advance(100);
    const zelk::image img = box.paint();
    int flat = 0;
    double previous = scope_test::trace_y(img, 20, 60);
    for (int x = 24; x < 160; x += 4) {
        const double y = scope_test::trace_y(img, x, 60);
        if (!(std::fabs(y - previous) > 0.1)) ++flat;
        previous = y;
    }
    EXPECT_LT(flat, 10) << "a staircase of nine-column steps is flat in about half the looks";
}

TEST_F(PictureTest, XyOfTheSameSignalIsTheDiagonalAndGoniometerOfMonoIsUpright) {
    struct display_case {
        const char* display;
        bool diagonal; // else vertical through the middle
    };
    for (const display_case& c : {display_case{"xy", true}, display_case{"goniometer", false}}) {
        SCOPED_TRACE(c.display);
        const zelk::image img =
            render(std::string("norv.multiscope~ 2 @samples 441 @display ") + c.display, 100, 100, 100.0);
        const int w = img.width;
        const int h = img.height;
        int on = 0, off = 0;
        for (int y = 5; y < h - 12; ++y)
            for (int x = 5; x < w - 5; ++x) {
                const bool lit = scope_test::blue_at(img, x, y) > 90 && scope_test::green_at(img, x, y) > 80;
                if (!lit) continue;
                const double expected_x =
                    c.diagonal ? static_cast<double>(w) * (1.0 - static_cast<double>(y) / h) : w / 2.0;
                (std::fabs(x - expected_x) < 4.0 ? on : off)++;
            }
        EXPECT_GT(on, 20);
        EXPECT_LT(off, on / 10);
    }
}

} // namespace
} // namespace multiscope_test
