// The drawing operations on real pixels: fast fills and lines, rounded rectangles, paths, and the
// host's rounding.
#include "tests/drawing/box_fixture.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace drawing_test {
namespace {

// Checks what the drawing calls leave in the finished picture, pixel by pixel. Gfx::draw runs a
// callback on a fresh 184 by 68 layer inside one paint, composites it at the origin and returns
// the view's image, which the tests read at chosen pixels or count by column. The calls take view
// units while the image is in device pixels, so positions expected at scale 2 are doubled. The
// rounding test at the end needs no box at all.
constexpr host_color white{1, 1, 1, 1};
constexpr host_color clear{0, 0, 0, 0};
constexpr host_color red{1, 0, 0, 1};

// Draws `draw` into one layer of the patching view and returns the picture.
class Gfx : public BoxFixture {
protected:
    // Lends the callback to the box's paint script for a single paint. The script captures `what`
    // by reference, so it is cleared before returning; a later paint would otherwise call through
    // a dead parameter. The scale is set first because it decides how many device pixels the paint
    // produces.
    zelk::image draw(std::function<void(host_gfx*)> what, double scale = 1.0) {
        zelk::set_view_scale(patching, scale);
        script.paint = [&what](void* self, void* view) {
            host_symbol* name = sym("drawing");
            // A layer that is still valid makes the start return null, so a test that calls draw
            // repeatedly, as the slanted strokes do, needs the old one dropped each time.
            host_layer_invalidate(self, view, name);
            host_gfx* g = host_layer_start(self, view, name, 184, 68);
            ASSERT_NE(g, nullptr);
            what(g);
            host_layer_end(self, view, name);
            host_layer_paint(self, view, name, 0, 0);
        };
        zelk::paint_view(patching);
        script.paint = nullptr;
        return zelk::view_image(patching);
    }
};

int opaque_in_column(const zelk::image& picture, int x) {
    int n = 0;
    for (int y = 0; y < picture.height; ++y) n += alpha_of(picture.at(x, y)) == 255 ? 1 : 0;
    return n;
}

int touched_in_column(const zelk::image& picture, int x) {
    int n = 0;
    // Counts any non-zero pixel, so even a faint antialiased edge shows up, which the opaque count
    // would miss.
    for (int y = 0; y < picture.height; ++y) n += picture.at(x, y) != 0 ? 1 : 0;
    return n;
}

TEST_F(Gfx, LineDrawFastOnAHalfPixelFillsExactlyOneColumn) {
    zelk::image picture = draw([](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        // A width of 1 centred on 45.5 spans 45.0 to 46.0, exactly column 45. Centred on 45.0 it
        // would straddle columns 44 and 45.
        host_gfx_line_draw_fast(g, 45.5, 0.0, 45.5, 68.0, 1.0);
    });
    EXPECT_EQ(opaque_in_column(picture, 45), 68);
    EXPECT_EQ(touched_in_column(picture, 44), 0);
    EXPECT_EQ(touched_in_column(picture, 46), 0);
    EXPECT_EQ(picture.at(45, 0), opaque(255, 255, 255));
}

TEST_F(Gfx, LineDrawFastAtScaleTwoFillsBothDeviceColumns) {
    zelk::image picture = draw(
        [](host_gfx* g) {
            host_gfx_set_source_rgba(g, &white);
            host_gfx_line_draw_fast(g, 45.5, 0.0, 45.5, 68.0, 1.0);
        },
        2.0);
    // The span 45 to 46 becomes 90 to 92 in device pixels, so two columns fill, and 68 rows become
    // 136.
    EXPECT_EQ(opaque_in_column(picture, 90), 136);
    EXPECT_EQ(opaque_in_column(picture, 91), 136);
    EXPECT_EQ(touched_in_column(picture, 89), 0);
    EXPECT_EQ(touched_in_column(picture, 92), 0);
}

TEST_F(Gfx, FastOperationsLeaveThePathAlone) {
    // A path begun before the fast operations is still stroked whole after them, with the
    // context's own width, not the fast line's.
    zelk::image picture = draw([](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        host_gfx_set_line_width(g, 1.0);
        host_gfx_move_to(g, 0.0, 20.5);
        // The fast calls sit between the move and the line, so if either reset the current point
        // or the width, the stroke checked below would change.
        host_gfx_line_draw_fast(g, 100.5, 0.0, 100.5, 68.0, 3.0);
        host_gfx_rectangle_fill_fast(g, 150, 50, 10, 10);
        host_gfx_line_to(g, 184.0, 20.5);
        host_gfx_stroke(g);
    });
    EXPECT_EQ(picture.at(10, 20), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(10, 21), 0u);
    EXPECT_EQ(picture.at(10, 19), 0u);
    EXPECT_EQ(opaque_in_column(picture, 99), 68); // the fast line is 3 wide: 99..101
    EXPECT_EQ(touched_in_column(picture, 98), 1); // only the path crosses it
    EXPECT_EQ(picture.at(155, 55), opaque(255, 255, 255));
}

TEST_F(Gfx, FillFastWithTransparentBlackClears) {
    zelk::image picture = draw([](host_gfx* g) {
        host_gfx_set_source_rgba(g, &red);
        host_gfx_rectangle_fill_fast(g, 0, 0, 184, 68);
        host_gfx_set_source_rgba(g, &clear);
        host_gfx_rectangle_fill_fast(g, 10, 10, 20, 20);
    });
    EXPECT_EQ(picture.at(9, 9), opaque(255, 0, 0));
    EXPECT_EQ(picture.at(10, 10), 0u);
    EXPECT_EQ(picture.at(29, 29), 0u);
    EXPECT_EQ(picture.at(30, 30), opaque(255, 0, 0));
}

TEST_F(Gfx, FillFastReplacesRatherThanBlends) {
    constexpr host_color half_blue{0, 0, 1, 0.5};
    zelk::image picture = draw([&](host_gfx* g) {
        host_gfx_set_source_rgba(g, &red);
        host_gfx_rectangle_fill_fast(g, 0, 0, 184, 68);
        host_gfx_set_source_rgba(g, &half_blue);
        host_gfx_rectangle_fill_fast(g, 0, 0, 10, 10);
    });
    uint32_t p = picture.at(5, 5);
    // Half alpha is 127.5 of 255, hence the tolerance of 1. Blending over opaque red would have
    // left an alpha of 255 and about half the red.
    EXPECT_NEAR(alpha_of(p), 128, 1);
    EXPECT_EQ((p >> 16) & 0xff, 0u); // no red left beneath
}

struct rounded_case {
    const char* name;
    double corner; // both corner sizes
    int x, y;      // a pixel
    bool covered;
};

// A case prints as its name and values: GoogleTest would dump its bytes, pointers and all, into
// the test's listed name, which would then change with every link.
void PrintTo(const rounded_case& c, std::ostream* out) {
    *out << c.name << ": corner " << c.corner << ", pixel " << c.x << " " << c.y << (c.covered ? " covered" : " clear");
}

class RoundedRectangles : public Gfx, public ::testing::WithParamInterface<rounded_case> {};

// Corner 9 means a radius of 4.5 about (4.5, 4.5). Pixel (0, 0) lies outside, its nearest point
// (1, 1) being 4.95 away; pixel (2, 2) lies inside, its farthest point being 3.54 away, whereas a
// radius of 9 would cut it. Corner 1000 is held to a radius of 34, so pixel (8, 8) is clear: its
// nearest point (9, 9) is 35.4 from (34, 34). A negative corner counts as zero.
TEST_P(RoundedRectangles, CornersAreDiametersClampedToHalfTheShorterSide) {
    const rounded_case& c = GetParam();
    zelk::image picture = draw([&](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        host_gfx_rectangle_rounded(g, 0, 0, 184, 68, c.corner, c.corner);
        host_gfx_fill(g);
    });
    if (c.covered)
        EXPECT_EQ(picture.at(c.x, c.y), opaque(255, 255, 255));
    else
        EXPECT_EQ(picture.at(c.x, c.y), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gfx, RoundedRectangles,
                         ::testing::Values(rounded_case{"SquareCornerIsFilled", 0, 0, 0, true},
                                           rounded_case{"NineRoundsTheCornerPixel", 9, 0, 0, false},
                                           rounded_case{"NineKeepsTheEdgeBeyondItsRadius", 9, 5, 0, true},
                                           rounded_case{"DiameterNotRadius", 9, 2, 2, true},
                                           rounded_case{"CentreIsFilled", 9, 92, 34, true},
                                           rounded_case{"HugeCornerIsAStadium", 1000, 1, 34, true},
                                           rounded_case{"HugeCornerClearsFarIntoTheCorner", 1000, 8, 8, false},
                                           rounded_case{"NegativeCornerIsSquare", -4, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Gfx, AStrokedPathDrawsThroughEveryPoint) {
    zelk::image picture = draw([](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        host_gfx_set_line_width(g, 2.0);
        // Starting at -1 keeps the line's end outside the picture, so column 0 is fully covered.
        // Width 2 about y = 10 fills rows 9 and 10, and about x = 50 it fills columns 49 and 50.
        host_gfx_move_to(g, -1.0, 10.0);
        host_gfx_line_to(g, 50.0, 10.0);
        host_gfx_line_to(g, 50.0, 60.0);
        host_gfx_stroke(g);
    });
    EXPECT_EQ(picture.at(0, 9), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(0, 10), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(49, 40), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(52, 40), 0u);
}

// Where a thin stroke lies must not move: a steep line is centred on its points in every device
// row, whatever its phase within a pixel, at both scales; a line of horizontal and vertical pieces
// covers exactly its pixels.
TEST_F(Gfx, ThinSlantedStrokesStayCentredOnTheirPoints) {
    constexpr double slope = 8.0; // pixels down per pixel across
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        double error_sum = 0.0;
        int rows_seen = 0;
        for (int phase = 0; phase < 16; ++phase) {
            const double x0 = 40.0 + phase / 16.0;
            zelk::image picture = draw(
                [x0](host_gfx* g) {
                    host_gfx_set_source_rgba(g, &white);
                    host_gfx_move_to(g, x0, -8.0);
                    host_gfx_line_to(g, x0 + 76.0 / slope, 68.0);
                    host_gfx_stroke(g);
                },
                scale);
            for (int row = 0; row < picture.height; ++row) {
                // The alpha-weighted mean of the pixel centres gives the stroke's middle in this
                // row, in device pixels.
                double weight = 0.0, sum = 0.0;
                for (int x = 0; x < picture.width; ++x) {
                    const int a = static_cast<int>(alpha_of(picture.at(x, row)));
                    weight += a;
                    sum += a * (x + 0.5);
                }
                ASSERT_GT(weight, 0.0) << "row " << row;
                const double y = (row + 0.5) / scale;
                // At scale 1 and phase 0, row 0 has y = 0.5, so the middle is expected at 40 + 8.5
                // / 8 = 41.0625.
                const double error = sum / weight - scale * (x0 + (y + 8.0) / slope);
                EXPECT_LT(std::fabs(error), 0.05) << "phase " << phase << " row " << row;
                error_sum += error;
                ++rows_seen;
            }
        }
        // The mean is held tighter than a single row: small errors of either sign cancel, while a
        // constant shift to one side does not.
        EXPECT_LT(std::fabs(error_sum / rows_seen), 0.01);
    }
    zelk::image square = draw([](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        host_gfx_move_to(g, -1.0, 20.5);
        host_gfx_line_to(g, 30.5, 20.5);
        host_gfx_line_to(g, 30.5, 50.5);
        host_gfx_line_to(g, 185.0, 50.5);
        host_gfx_stroke(g);
    });
    EXPECT_EQ(square.at(10, 20), opaque(255, 255, 255));
    EXPECT_EQ(square.at(10, 19), 0u);
    EXPECT_EQ(square.at(10, 21), 0u);
    EXPECT_EQ(square.at(30, 35), opaque(255, 255, 255));
    EXPECT_EQ(square.at(29, 35), 0u);
    EXPECT_EQ(square.at(31, 35), 0u);
}

TEST_F(Gfx, UnusableInputDrawsNothingAndBreaksNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    zelk::image picture = draw([&](host_gfx* g) {
        host_gfx_set_source_rgba(g, &white);
        // A null colour must leave white in force, and the two bad widths must leave a usable one:
        // the column checked below would otherwise not be opaque white.
        host_gfx_set_source_rgba(g, nullptr);
        host_gfx_set_line_width(g, nan);
        host_gfx_set_line_width(g, -3);
        host_gfx_line_draw_fast(g, nan, 0, 10, 10, 1);
        host_gfx_line_draw_fast(g, 0, 0, 10, 10, inf);
        host_gfx_rectangle_fill_fast(g, nan, 0, 10, 10);
        host_gfx_rectangle_rounded(g, 0, 0, nan, 10, 2, 2);
        // An empty trace column gives infinite coordinates: the line heads off the top edge.
        host_gfx_move_to(g, 60.5, 30.0);
        host_gfx_line_to(g, 60.5, -inf);
        // The NaN point must add nothing and yet not spoil the segment before it, which fills
        // column 60 from row 29 up to row 0.
        host_gfx_line_to(g, nan, 0.0);
        host_gfx_stroke(g);
    });
    EXPECT_EQ(picture.at(60, 0), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(60, 29), opaque(255, 255, 255));
    EXPECT_EQ(picture.at(60, 40), 0u);
    EXPECT_EQ(picture.at(5, 5), 0u);

    // No context at all: every call is ignored.
    host_gfx_set_source_rgba(nullptr, &white);
    host_gfx_move_to(nullptr, 0, 0);
    host_gfx_line_to(nullptr, 1, 1);
    host_gfx_stroke(nullptr);
    host_gfx_fill(nullptr);
    host_gfx_rectangle_rounded(nullptr, 0, 0, 1, 1, 1, 1);
    host_gfx_rectangle_fill_fast(nullptr, 0, 0, 1, 1);
    host_gfx_line_draw_fast(nullptr, 0, 0, 1, 1, 1);
    host_gfx_set_line_width(nullptr, 1);
}

TEST(HostRound, HalvesGoAwayFromZero) {
    // Results are compared exactly. The halves tell this rule from rounding to even, which would
    // give 2 for 2.5, and 1e300 would not survive a detour through an integer type.
    struct {
        double in, out;
    } cases[] = {
        {0.5, 1.0},   {-0.5, -1.0}, {2.5, 3.0},    {-2.5, -3.0}, {22.67, 23.0},
        {46.0, 46.0}, {8.49, 8.0},  {-8.51, -9.0}, {0.0, 0.0},   {1e300, 1e300},
    };
    for (const auto& c : cases) EXPECT_EQ(host_round(c.in), c.out) << c.in;
    // NaN compares unequal to itself, so it cannot go in the table.
    EXPECT_TRUE(std::isnan(host_round(std::numeric_limits<double>::quiet_NaN())));
}

} // namespace
} // namespace drawing_test
