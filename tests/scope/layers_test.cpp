// The background and waveform layers on real pixels, rendered by the reference host.

#include "tests/scope/scope_host.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace scope_test {
namespace {

using LayersTest = ScopeTest;

// Grid lines alone: an invisible trace over the opaque black background.
void show_grid_only(const scope_box& scope) {
    scope.make_plain();
    scope.set("linecolor", "0 0 0 0");
    scope.set("activelinecolor", "0 0 0 0");
}

struct grid_case {
    double line_width;
    std::vector<int> columns; // lit by the lines across the time axis (4 divisions of 184)
    std::vector<int> rows;    // lit by the lines across the amplitude axis (3 divisions of 68)
};

TEST_F(LayersTest, GridLinesCoverWholePixels) {
    const grid_case cases[] = {
        // Step 46 and 23 (68 / 3 = 22.67 rounded); odd widths sit half a pixel before the step.
        {1, {45, 91, 137}, {22, 45}},
        {2, {45, 46, 91, 92, 137, 138}, {22, 23, 45, 46}},
        {3, {44, 45, 46, 90, 91, 92, 136, 137, 138}, {21, 22, 23, 44, 45, 46}},
    };
    for (const grid_case& c : cases) {
        SCOPED_TRACE("grid_line_width " + std::to_string(c.line_width));
        scope_box scope("norv.scope~ @grid 3");
        show_grid_only(scope);
        scope.set("grid_line_width", std::to_string(c.line_width));
        const zelk::image img = scope.paint();
        EXPECT_EQ(lit_columns(img, 10, 250), c.columns);
        EXPECT_EQ(lit_rows(img, 10, 250), c.rows);
        // Nothing in between: the lines are not blurred over neighbouring pixels.
        EXPECT_EQ(lit_columns(img, 10, 5), c.columns);
        EXPECT_EQ(lit_rows(img, 10, 5), c.rows);
    }
}

TEST_F(LayersTest, GridModesChooseTheLineFamilies) {
    struct mode_case {
        const char* grid;
        bool columns, rows;
    };
    const mode_case cases[] = {{"off", false, false},
                               {"horizontal", true, false},
                               {"vertical", false, true},
                               {"\"horizontal and vertical\"", true, true}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.grid);
        scope_box scope;
        show_grid_only(scope);
        scope.set("grid", c.grid);
        const zelk::image img = scope.paint();
        EXPECT_EQ(lit_columns(img, 10).size(), c.columns ? 3u : 0u);
        EXPECT_EQ(lit_rows(img, 10).size(), c.rows ? 2u : 0u);
    }
}

TEST_F(LayersTest, OneDivisionDrawsNoLine) {
    scope_box scope("norv.scope~ @grid 3 @horizonal_divisions 1 @vertical_divisions 1");
    show_grid_only(scope);
    const zelk::image img = scope.paint();
    EXPECT_TRUE(lit_columns(img, 10, 5).empty());
    EXPECT_TRUE(lit_rows(img, 10, 5).empty());
}

TEST_F(LayersTest, ActiveChoosesTheColours) {
    scope_box scope("norv.scope~ @grid 1");
    scope.make_plain();
    scope.set("bgcolor", "0 0 1 1");
    scope.set("gridcolor", "0 1 0 1");
    const zelk::image on = scope.paint();
    EXPECT_EQ(blue_at(on, 10, 10), 0);
    EXPECT_EQ(red_at(on, 45, 10), 255);
    scope.set("active", "0");
    const zelk::image off = scope.paint();
    EXPECT_EQ(blue_at(off, 10, 10), 255);
    EXPECT_EQ(red_at(off, 45, 10), 0);
    EXPECT_EQ(green_at(off, 45, 10), 255);
}

TEST_F(LayersTest, RoundedCornersLeaveTheCornerPixelEmpty) {
    for (const char* rounded : {"9", "0"}) {
        SCOPED_TRACE(rounded);
        scope_box scope;
        scope.make_plain();
        scope.set("bgcolor", "1 1 1 1");
        scope.set("activebgcolor", "1 1 1 1");
        scope.set("rounded", rounded);
        const zelk::image img = scope.paint();
        EXPECT_EQ(alpha_at(img, 0, 0), std::string(rounded) == "0" ? 255 : 0);
        EXPECT_EQ(alpha_at(img, 92, 34), 255);
    }
}

struct trace_case {
    const char* settings; // box text after the class name
    double value;         // constant input
    double y;             // where its trace lies
};

void PrintTo(const trace_case& c, std::ostream* os) { *os << c.settings << ", input " << c.value; }

class ConstantTrace : public ScopeTest, public ::testing::WithParamInterface<trace_case> {};

TEST_P(ConstantTrace, LiesAtItsRowAcrossTheBox) {
    const trace_case& c = GetParam();
    scope_box scope(std::string("norv.scope~ @samples 441 ") + c.settings);
    scope.make_plain();
    scope.feed(0, constant(c.value));
    zelk::dsp_start();
    zelk::advance(30);
    const zelk::image img = scope.paint();
    for (int x = 0; x < 184; ++x) ASSERT_NEAR(trace_y(img, x), c.y, 0.05) << "x " << x;
}

INSTANTIATE_TEST_SUITE_P(Scope, ConstantTrace,
                         ::testing::Values(trace_case{"@smooth off", 0.5, 51.0},
                                           trace_case{"@smooth farthest", 0.5, 51.0},
                                           trace_case{"@smooth average", 0.5, 51.0},
                                           // y grows with the value: the first value of the range is the top edge.
                                           trace_case{"@range 1 -1", 0.5, 17.0}, trace_case{"@range 0 68", 20.5, 20.5},
                                           trace_case{"@range 0.5 0.5", 0.9, 0.5},
                                           trace_case{"@line_width 3", -0.5, 17.0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(LayersTest, TraceRunsFromEdgeToEdge) {
    // Started one pixel left of the box and carried one past its right edge, so the first and
    // last pixel columns are covered like every other.
    scope_box scope("norv.scope~ @samples 441 @range 0 68");
    scope.make_plain();
    scope.feed(0, constant(20.5));
    zelk::dsp_start();
    zelk::advance(30);
    const zelk::image img = scope.paint();
    for (int x : {0, 1, 92, 182, 183}) EXPECT_EQ(lit_rows(img, x, 250), std::vector<int>{20}) << "x " << x;
}

TEST_F(LayersTest, LineWidthWidensTheTrace) {
    for (int width : {1, 3, 5}) {
        SCOPED_TRACE(width);
        scope_box scope("norv.scope~ @samples 441 @range 0 68");
        scope.make_plain();
        scope.set("line_width", std::to_string(width));
        scope.feed(0, constant(30.5));
        zelk::dsp_start();
        zelk::advance(30);
        EXPECT_EQ(lit_rows(scope.paint(), 92, 250).size(), static_cast<size_t>(width));
        zelk::dsp_stop();
    }
}

// A signal whose every sample of a repeating pattern is known: -0.75 -0.25 0.25 0.75. Blocks are
// 64 frames, so the newest of the last four samples is always the pattern's last.
zelk::signal_source four_steps() {
    return [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = -0.75 + 0.5 * static_cast<double>((first + i) % 4);
    };
}

TEST_F(LayersTest, FewerSamplesThanPixelsGiveAStaircase) {
    scope_box scope("norv.scope~ @samples 4");
    scope.make_plain();
    scope.feed(0, four_steps());
    zelk::dsp_start();
    zelk::advance(30);
    const zelk::image img = scope.paint();
    // Four columns, 46 pixels each; y = 8.5, 25.5, 42.5, 59.5: crisp one-row steps.
    const int steps[][2] = {{5, 8}, {40, 8}, {51, 25}, {86, 25}, {97, 42}, {132, 42}, {143, 59}, {178, 59}};
    for (const auto& s : steps) EXPECT_EQ(lit_rows(img, s[0], 250), std::vector<int>{s[1]}) << "x " << s[0];
}

TEST_F(LayersTest, SmoothingModesDrawTheColumnExtentsDifferently) {
    // Every column holds both +0.5 and -0.5 (y 51 and 17).
    const auto alternating = [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = (first + i) % 2 == 0 ? 0.5 : -0.5;
    };
    struct smooth_case {
        const char* smooth;
        bool spans_the_extent; // every pixel column is lit from 17 to 51
    };
    for (const smooth_case c :
         {smooth_case{"off", true}, smooth_case{"farthest", true}, smooth_case{"average", false}}) {
        SCOPED_TRACE(c.smooth);
        scope_box scope(std::string("norv.scope~ @samples 4410 @smooth ") + c.smooth);
        scope.make_plain();
        scope.feed(0, alternating);
        zelk::dsp_start();
        zelk::advance(150);
        const zelk::image img = scope.paint();
        for (int x = 1; x < 183; ++x) {
            if (c.spans_the_extent) {
                ASSERT_GT(red_at(img, x, 34), 0) << "x " << x;
                ASSERT_GT(red_at(img, x, 20), 0) << "x " << x;
                ASSERT_GT(red_at(img, x, 48), 0) << "x " << x;
            } else {
                // The middle of the extent: y 34.
                ASSERT_NEAR(trace_y(img, x), 34.0, 0.05) << "x " << x;
            }
        }
        zelk::dsp_stop();
    }
}

TEST_F(LayersTest, NoPixelOfTheTraceLiesOutsideTheSignalsExtent) {
    // Columns of many samples each, up to the last one, whose line is carried past the right edge.
    struct signal_case {
        const char* name;
        zelk::signal_source source;
        // The rows the trace may touch: the extent's, the line's width included, and one more on
        // each side, which the joins of a zigzag ("off") reach where it turns.
        int top_row;
        int bottom_row;
    };
    const signal_case signals[] = {
        // +0.5 and -0.5 in turn: y 51 and 17.
        {"alternating",
         [](double* out, int frames, int64_t first) {
             for (int i = 0; i < frames; ++i) out[i] = (first + i) % 2 == 0 ? 0.5 : -0.5;
         },
         15, 52},
        // Noise between -0.3 and 0.3: y 23.8 to 44.2.
        {"noise",
         [](double* out, int frames, int64_t first) {
             for (int i = 0; i < frames; ++i) {
                 const auto n = static_cast<std::uint64_t>(first + i) * 6364136223846793005u + 1442695040888963407u;
                 out[i] = 0.6 * static_cast<double>(n >> 40) / static_cast<double>(1u << 24) - 0.3;
             }
         },
         22, 45},
    };
    for (const signal_case& sig : signals) {
        for (const char* smooth : {"off", "farthest", "average"}) {
            SCOPED_TRACE(std::string(sig.name) + ", " + smooth);
            scope_box scope(std::string("norv.scope~ @samples 4410 @smooth ") + smooth);
            scope.make_plain();
            scope.feed(0, sig.source);
            zelk::dsp_start();
            zelk::advance(150);
            const zelk::image img = scope.paint();
            for (int x = 0; x < 184; ++x) {
                const std::vector<int> rows = lit_rows(img, x, 1);
                ASSERT_FALSE(rows.empty()) << "x " << x;
                ASSERT_GE(rows.front(), sig.top_row) << "x " << x;
                ASSERT_LE(rows.back(), sig.bottom_row) << "x " << x;
            }
            zelk::dsp_stop();
        }
    }
}

// The trigger capture of a known sequence: the trigger fires on its first sample, then the capture
// completes with the silence after it.
void capture_once(const scope_box& scope, std::vector<double> samples) {
    scope.feed(0, zelk::buffer_source(std::move(samples)));
    zelk::dsp_start();
    zelk::advance(1100);
    zelk::dsp_stop();
}

TEST_F(LayersTest, ThereIsOneColumnPerPixelOfTheBox) {
    // 44100 samples that alternate between +0.5 and -0.5 from one column of 184 to the next.
    scope_box scope("norv.scope~ @mode trigger @trigger_threshold 0");
    scope.make_plain();
    std::vector<double> pattern(44100);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = (i * 184 / 44100) % 2 == 0 ? 0.5 : -0.5;
    capture_once(scope, pattern);
    ASSERT_EQ(scope.sent().size(), 1u);
    const zelk::image img = scope.paint();
    // Each pixel column holds the climb or the fall between two neighbouring columns: lit across
    // the middle, which a column shared by two pixels would leave dark every other pixel.
    for (int x = 0; x < 183; ++x) ASSERT_GT(red_at(img, x, 34), 0) << "x " << x;
}

TEST_F(LayersTest, ColumnsFollowTheBoxWidth) {
    for (int width : {10, 50, 184}) {
        SCOPED_TRACE(width);
        scope_box scope("norv.scope~ @mode trigger @trigger_threshold -2 @smooth average");
        scope.make_plain();
        zelk::set_box_size(scope.object(), width, 68);
        std::vector<double> ramp(44100);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.0 + 2.0 * (static_cast<double>(i) + 0.5) / 44100.0;
        capture_once(scope, ramp);
        const zelk::image img = scope.paint();
        ASSERT_EQ(img.width, width);
        // Column k is drawn at (k, 68 (k + 0.5) / width); pixel column x lies between two of them.
        for (int x = 1; x < width - 1; ++x) EXPECT_NEAR(trace_y(img, x), 68.0 * (x + 1) / width, 0.5) << "x " << x;
    }
}

TEST_F(LayersTest, ValidLayerIsReusedWithoutReadingTheCapture) {
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.feed(0, constant(-0.5));
    zelk::dsp_start();
    zelk::advance(30);
    zelk::dsp_stop();
    zelk::disconnect_signal(scope.object(), 0);
    zelk::advance(5);
    ASSERT_NEAR(trace_y(scope.paint(), 92), 17.0, 0.05);

    // A new capturer of zeros replaces the old one without invalidating the layer: the paint
    // shows the cached trace.
    scope.set("mode", "trigger");
    zelk::advance(5);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 17.0, 0.05);
    // Until something invalidates it.
    zelk::set_box_size(scope.object(), 184, 68);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 34.0, 0.05);
}

TEST_F(LayersTest, PresentationViewAtScaleTwoDrawsTheSameTrace) {
    scope_box scope("norv.scope~ @samples 441 @grid 1");
    scope.make_plain();
    void* view = zelk::add_view(scope.object(), host_rect{0, 0, 184, 68}, 2.0);
    ASSERT_NE(view, nullptr);
    scope.feed(0, constant(0.5));
    zelk::dsp_start();
    zelk::advance(30);
    zelk::paint_view(view);
    const zelk::image img = zelk::view_image(view);
    ASSERT_EQ(img.width, 368);
    ASSERT_EQ(img.height, 136);
    EXPECT_NEAR(trace_y(img, 184), 102.0, 0.05);
    EXPECT_EQ(lit_columns(img, 20, 250), (std::vector<int>{90, 91, 182, 183, 274, 275}));
}

} // namespace
} // namespace scope_test
