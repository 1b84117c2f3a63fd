// The kit's own stroke beside cairo's: the same paths drawn both ways onto equal surfaces agree
// within a few levels, nothing is written outside the surface, and the coverage of straight lines
// is their exact area.
#include "host_kit/boxes.h"
#include "host_kit/exact_stroke.h"
#include "host_kit/stroke_outline.h"
#include "tests/support/replaced_operator_new.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// Every allocation through operator new in this program, counted: a stroke in steady state makes
// none.
namespace {
std::atomic<long> allocations{0};
std::atomic<long> allocated_bytes{0};
} // namespace

void* replaced_operator_new::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocated_bytes.fetch_add(static_cast<long>(bytes), std::memory_order_relaxed);
    return system_allocate(bytes, alignment);
}

void replaced_operator_new::release(void* block) noexcept { std::free(block); }

namespace drawing_test {
namespace {

struct user_point {
    double x, y;
};
using subpath = std::vector<user_point>;
using polyline_set = std::vector<subpath>;

constexpr double box_w = 184, box_h = 68;

// One point per column, as a scope draws its default trace: a sine over the box.
polyline_set sine_trace() {
    subpath points;
    for (int x = 0; x <= 184; ++x) points.push_back({x + 0.5, 34.0 - 27.2 * std::sin(2 * M_PI * 4.0 * x / 184.0)});
    return {points};
}

// A dense noise trace with "farthest" smoothing: of each column's samples, the one farthest from
// the previous point, so the trace zigzags across most of the box's height in every column.
polyline_set noise_trace() {
    uint32_t state = 12345;
    subpath points;
    double previous = 34;
    for (int x = 0; x < 184; ++x) {
        double farthest = previous;
        for (int i = 0; i < 240; ++i) {
            state = state * 1664525u + 1013904223u;
            const double y = 34.0 - 33.0 * (static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0);
            if (std::fabs(y - previous) > std::fabs(farthest - previous)) farthest = y;
        }
        points.push_back({x + 0.5, farthest});
        previous = farthest;
    }
    return {points};
}

polyline_set steep_lines() {
    return {{{40.3, -8.0}, {49.8, 76.0}},
            {{120.7, 70.0}, {117.1, -3.0}},
            {{60.0, 5.2}, {61.0, 60.9}},
            {{150.25, 2.0}, {170.5, 66.0}}};
}

polyline_set right_angles() {
    return {{{-1.0, 20.5}, {30.5, 20.5}, {30.5, 50.5}, {185.0, 50.5}},
            {{5.0, 5.0}, {80.0, 5.0}, {80.0, 40.3}, {100.7, 40.3}, {100.7, 10.2}},
            {{150.0, 60.0}, {150.0, 30.0}, {150.0, 62.0}}};
}

// Turns sharper than the miter limit (bevelled) beside ones just within it (mitred).
polyline_set sharp_zigzags() {
    subpath bevelled, mitred;
    for (int i = 0; i < 12; ++i) bevelled.push_back({10.0 + 4.0 * i, i % 2 == 0 ? 10.0 : 60.0});
    for (int i = 0; i < 12; ++i) mitred.push_back({80.0 + 8.0 * i, i % 2 == 0 ? 12.0 : 56.0});
    return {bevelled, mitred};
}

// Far beyond every edge, one piece crossing the whole surface.
polyline_set far_outside() {
    return {{{-1000.0, -1000.0}, {5000.0, -1000.0}, {5000.0, 5000.0}},
            {{-1.0e6, 30.0}, {1.0e6, 40.0}},
            {{90.0, -1.0e6}, {95.0, 1.0e6}, {-1.0e6, 1.0e6}},
            {{300.0, 34.0}, {400.0, 10.0}}};
}

// Moves without lines, repeated points, a segment of no length and a single point.
polyline_set degenerate() {
    return {{{10.0, 10.0}},
            {{20.0, 20.0}, {20.0, 20.0}},
            {{30.5, 5.0}, {30.5, 5.0}, {30.5, 40.0}, {30.5, 40.0}, {60.0, 40.0}}};
}

// How far the kit's stroke may sit from cairo's, in levels of 255: the largest difference in any
// channel of any pixel, and the mean over the pixels either touched. cairo samples 15 sub-rows per
// pixel row where the kit takes the exact area, which puts a near-horizontal edge up to 1/30 of a
// pixel (8 levels) from cairo's everywhere along it; where two pieces of a path cross, or a dense
// zigzag folds onto itself, the pixels at the corners of the crossing count both pieces' partial
// coverage where cairo counts their union once: up to a quarter of a pixel (64 levels) too much.
struct path_case {
    const char* name;
    polyline_set (*points)();
    int most;
    double mean;
};

struct stroke_case {
    path_case path;
    double width;
    double scale;
};

void PrintTo(const stroke_case& c, std::ostream* out) {
    *out << c.path.name << ", width " << c.width << ", scale " << c.scale;
}

// An ARGB32 image of device pixels with guard bytes around it: rows before and after, and columns
// past the right edge within each row's stride.
class guarded_surface {
public:
    static constexpr int guard_rows = 4, guard_columns = 8;
    static constexpr uint8_t guard = 0xa5;

    guarded_surface(double scale, uint32_t background) {
        width_ = static_cast<int>(std::ceil(box_w * scale - 1e-9));
        height_ = static_cast<int>(std::ceil(box_h * scale - 1e-9));
        stride_ = (width_ + guard_columns) * 4;
        bytes_.assign(static_cast<size_t>(stride_) * (height_ + 2 * guard_rows), guard);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) std::memcpy(pixel(x, y), &background, 4);
        surface_ = cairo_image_surface_create_for_data(data(), CAIRO_FORMAT_ARGB32, width_, height_, stride_);
        cairo_surface_set_device_scale(surface_, scale, scale);
    }
    ~guarded_surface() { cairo_surface_destroy(surface_); }
    guarded_surface(const guarded_surface&) = delete;
    guarded_surface& operator=(const guarded_surface&) = delete;

    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t at(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, const_cast<guarded_surface*>(this)->pixel(x, y), 4);
        return p;
    }
    // The number of guard bytes no longer as they were made.
    int damaged_guards() const {
        int damaged = 0;
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const size_t row = i / static_cast<size_t>(stride_), column = i % static_cast<size_t>(stride_);
            const bool inside = row >= guard_rows && row < static_cast<size_t>(guard_rows + height_) &&
                                column < static_cast<size_t>(width_) * 4;
            damaged += !inside && bytes_[i] != guard ? 1 : 0;
        }
        return damaged;
    }

private:
    unsigned char* data() { return bytes_.data() + static_cast<size_t>(guard_rows) * stride_; }
    unsigned char* pixel(int x, int y) { return data() + static_cast<size_t>(y) * stride_ + 4 * x; }

    int width_ = 0, height_ = 0, stride_ = 0;
    std::vector<unsigned char> bytes_;
    cairo_surface_t* surface_ = nullptr;
};

constexpr host_color trace_green{0.35, 0.9, 0.55, 1.0};

void build_path(const polyline_set& paths, const std::function<void(double, double)>& move,
                const std::function<void(double, double)>& line) {
    for (const subpath& s : paths) {
        for (size_t i = 0; i < s.size(); ++i) (i == 0 ? move : line)(s[i].x, s[i].y);
    }
}

// Through the kit's drawing calls, as a plug-in strokes.
void kit_stroke(cairo_surface_t* surface, const polyline_set& paths, double width, const host_color& color) {
    host_gfx gfx;
    host_kit::open_drawing(gfx, surface);
    host_gfx_set_source_rgba(&gfx, &color);
    host_gfx_set_line_width(&gfx, width);
    build_path(
        paths, [&](double x, double y) { host_gfx_move_to(&gfx, x, y); },
        [&](double x, double y) { host_gfx_line_to(&gfx, x, y); });
    host_gfx_stroke(&gfx);
    cairo_destroy(gfx.cr);
    cairo_surface_flush(surface);
}

// cairo's own default stroke of the same path.
void cairo_stroke_of(cairo_surface_t* surface, const polyline_set& paths, double width, const host_color& color) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_set_line_width(cr, width);
    build_path(
        paths, [&](double x, double y) { cairo_move_to(cr, x, y); },
        [&](double x, double y) { cairo_line_to(cr, x, y); });
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

struct difference {
    int most = 0;
    double mean = 0;
    int touched = 0;
};

difference compare(const guarded_surface& a, const guarded_surface& b, uint32_t background) {
    difference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            if (p == background && q == background) continue;
            ++d.touched;
            for (int shift = 0; shift < 32; shift += 8) {
                const int delta =
                    std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff));
                d.most = std::max(d.most, delta);
                sum += delta / 4.0;
            }
        }
    d.mean = d.touched > 0 ? sum / d.touched : 0;
    return d;
}

class ExactStroke : public ::testing::TestWithParam<stroke_case> {};

TEST_P(ExactStroke, MatchesCairosDefaultStrokeAndWritesNothingOutsideTheSurface) {
    const stroke_case& c = GetParam();
    const polyline_set paths = c.path.points();
    // On a clear layer, and over a picture already there (translucent, so that blending shows).
    for (uint32_t background : {0x00000000u, 0xc0302010u}) {
        SCOPED_TRACE(background);
        for (const host_color& color : {trace_green, host_color{1.0, 0.5, 0.0, 0.6}}) {
            SCOPED_TRACE(color.alpha);
            guarded_surface kit(c.scale, background), reference(c.scale, background);
            kit_stroke(kit.surface(), paths, c.width, color);
            cairo_stroke_of(reference.surface(), paths, c.width, color);
            EXPECT_EQ(kit.damaged_guards(), 0);
            const difference d = compare(kit, reference, background);
            EXPECT_LE(d.most, c.path.most);
            EXPECT_LE(d.mean, c.path.mean);
        }
    }
}

// Measured: at most 11 levels and a mean of 0.34 for the traces, steep lines and zigzags; 63 and 68
// at the crossings of the right angles and the far lines, whose near-horizontal piece gives the
// mean of 4.8.
const path_case path_cases[] = {
    {"SineTrace", &sine_trace, 12, 0.6},       {"NoiseTraceFarthest", &noise_trace, 12, 0.6},
    {"SteepLines", &steep_lines, 12, 0.6},     {"HorizontalAndVerticalRuns", &right_angles, 66, 0.6},
    {"SharpZigzags", &sharp_zigzags, 12, 0.6}, {"FarOutsideTheSurface", &far_outside, 70, 5.5},
    {"DegeneratePieces", &degenerate, 2, 0.4},
};

std::vector<stroke_case> all_strokes() {
    std::vector<stroke_case> cases;
    for (const path_case& p : path_cases)
        for (double width : {1.0, 2.5, 0.5})
            for (double scale : {1.0, 1.5, 2.0}) cases.push_back({p, width, scale});
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<stroke_case>& info) {
    auto digits = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        std::replace(s.begin(), s.end(), '.', '_');
        return s;
    };
    return std::string(info.param.path.name) + "_Width" + digits(info.param.width) + "_Scale" +
           digits(info.param.scale);
}

INSTANTIATE_TEST_SUITE_P(Gfx, ExactStroke, ::testing::ValuesIn(all_strokes()), case_name);

// Draws with the kit's calls on a fresh context; `finish` ends the drawing (a stroke, usually).
std::vector<uint32_t> kit_picture(const std::function<void(host_gfx*)>& build,
                                  const std::function<void(host_gfx*)>& finish) {
    guarded_surface surface(1.0, 0);
    host_gfx gfx;
    host_kit::open_drawing(gfx, surface.surface());
    host_gfx_set_source_rgba(&gfx, &trace_green);
    build(&gfx);
    finish(&gfx);
    cairo_destroy(gfx.cr);
    cairo_surface_flush(surface.surface());
    EXPECT_EQ(surface.damaged_guards(), 0);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x) pixels.push_back(surface.at(x, y));
    return pixels;
}

void zigzag(host_gfx* g) {
    host_gfx_move_to(g, 10, 10);
    host_gfx_line_to(g, 60, 50);
    host_gfx_line_to(g, 90, 12.3);
}

// Paths with more than straight lines in them are cairo's to stroke, exactly as it would.
TEST(ExactStrokeFallback, PathsWithMoreThanLinesAreStrokedByCairo) {
    struct {
        const char* name;
        double corner;
    } cases[] = {{"RoundedRectangle", 12}, {"SquareRectangle", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto build = [&c](host_gfx* g) {
            zigzag(g);
            host_gfx_rectangle_rounded(g, 100, 10, 60, 40, c.corner, c.corner);
            host_gfx_line_to(g, 170, 60);
        };
        const std::vector<uint32_t> kit = kit_picture(build, &host_gfx_stroke);
        const std::vector<uint32_t> by_cairo = kit_picture(build, [](host_gfx* g) { cairo_stroke(g->cr); });
        EXPECT_EQ(kit, by_cairo);
        EXPECT_NE(std::count(kit.begin(), kit.end(), 0u), static_cast<long>(kit.size()));
    }
}

// A stroke or a fill ends the path: a stroke after it, in another colour, adds nothing.
TEST(ExactStrokePath, StrokesAndFillsEndThePath) {
    static constexpr host_color red{1, 0, 0, 1};
    for (auto end_path : {&host_gfx_stroke, &host_gfx_fill}) {
        const std::vector<uint32_t> once = kit_picture(zigzag, end_path);
        const std::vector<uint32_t> then_stroked = kit_picture(zigzag, [end_path](host_gfx* g) {
            end_path(g);
            host_gfx_set_source_rgba(g, &red);
            host_gfx_stroke(g);
        });
        EXPECT_EQ(once, then_stroked);
    }
}

// The path's points and the raster's cells are kept with the context: once they have grown to a
// path and a surface, stroking another path as long allocates nothing.
TEST(ExactStrokeBuffers, AStrokeInSteadyStateAllocatesNothing) {
    const polyline_set trace = noise_trace();
    guarded_surface surface(2.0, 0);
    host_gfx gfx;
    host_kit::open_drawing(gfx, surface.surface());
    host_gfx_set_source_rgba(&gfx, &trace_green);
    auto build = [&] {
        for (const subpath& s : trace)
            for (size_t i = 0; i < s.size(); ++i) (i == 0 ? host_gfx_move_to : host_gfx_line_to)(&gfx, s[i].x, s[i].y);
    };
    build();
    host_gfx_stroke(&gfx);
    const long before = allocations.load();
    build();
    host_gfx_stroke(&gfx);
    const long made = allocations.load() - before;
    // And the stroke measured was the kit's own, not cairo's.
    build();
    EXPECT_TRUE(host_kit::stroke_exactly(gfx));
    cairo_destroy(gfx.cr);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(surface.damaged_guards(), 0);
}

} // namespace
} // namespace drawing_test

namespace drawing_test {
namespace {

constexpr host_color white{1, 1, 1, 1};

// A w x h ARGB32 picture of `raster`'s coverage in opaque white over transparent black.
std::vector<uint32_t> composited(host_kit::coverage_raster& raster, int w, int h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    raster.composite_over(reinterpret_cast<unsigned char*>(pixels.data()), w * 4, {255, 255, 255, 255});
    return pixels;
}

void add_square(host_kit::coverage_raster& raster, double x, double y, double side) {
    const host_kit::device_point square[4] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    raster.add_polygon(square, 4, 1);
}

// The raster is shared by every surface a thread draws on, so a picture begun and never
// composited must not reach the next one, whatever its size.
TEST(CoverageRaster, APictureBegunAgainKeepsNothingOfTheOneAbandoned) {
    struct {
        const char* name;
        int w, h;
    } cases[] = {{"SameSize", 40, 30}, {"Smaller", 20, 12}, {"Larger", 90, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_kit::coverage_raster raster;
        ASSERT_TRUE(raster.begin(40, 30));
        add_square(raster, 2.25, 3.5, 9.0);
        add_square(raster, 30.0, 20.0, 5.5);
        ASSERT_TRUE(raster.begin(c.w, c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(raster.area_at(x, y), 0.0) << x << ", " << y;
        add_square(raster, 1.0, 1.0, 2.5);
        host_kit::coverage_raster fresh;
        ASSERT_TRUE(fresh.begin(c.w, c.h));
        add_square(fresh, 1.0, 1.0, 2.5);
        EXPECT_EQ(composited(raster, c.w, c.h), composited(fresh, c.w, c.h));
    }
}

// Every context of a thread strokes with the same raster: a new one (a new layer, a new box) on
// surfaces of every size in turn allocates nothing the size of its surface, and draws each picture
// as a raster of its own would.
TEST(CoverageRaster, NewContextsOnSurfacesOfEverySizeShareOneRaster) {
    const polyline_set trace = noise_trace();
    bool first = true; // may grow the thread's raster to the largest surface
    for (double scale : {2.0, 1.0, 1.5, 1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        guarded_surface surface(scale, 0);
        std::vector<host_kit::device_point> device;
        for (const user_point& p : trace[0])
            device.push_back({std::nearbyint(p.x * scale * 256) / 256, std::nearbyint(p.y * scale * 256) / 256});
        host_kit::coverage_raster own;
        ASSERT_TRUE(own.begin(surface.width(), surface.height(), host_kit::edge_ends::on_sub_rows));
        host_kit::stroke_polyline(device.data(), device.size(), 0.5 * scale, 10, own);
        const std::vector<uint32_t> expected = composited(own, surface.width(), surface.height());

        const long before = allocated_bytes.load();
        host_gfx gfx;
        host_kit::open_drawing(gfx, surface.surface());
        host_gfx_set_source_rgba(&gfx, &white);
        for (size_t i = 0; i < trace[0].size(); ++i)
            (i == 0 ? host_gfx_move_to : host_gfx_line_to)(&gfx, trace[0][i].x, trace[0][i].y);
        EXPECT_TRUE(host_kit::stroke_exactly(gfx));
        cairo_destroy(gfx.cr);
        const long bytes = allocated_bytes.load() - before;
        // Less than a float per pixel: the path's own buffers, no cells.
        if (!first) {
            EXPECT_LT(bytes, 4L * surface.width() * surface.height());
        }
        first = false;
        std::vector<uint32_t> picture;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x) picture.push_back(surface.at(x, y));
        EXPECT_EQ(picture, expected);
        EXPECT_EQ(surface.damaged_guards(), 0);
    }
}

} // namespace
} // namespace drawing_test
