// coverage_raster.h -- exact-area coverage of polygons, composited over premultiplied ARGB32.
//
// Each polygon edge adds its signed area to the cells it crosses (and its winding to the cell
// after them); a running sum along a row then gives each pixel the area of it that the polygons
// cover, counted with their winding and clamped to [0, 1]. Only rows and cells an edge touched are
// visited afterwards, and each is zeroed as it is read, so the buffers stay clean for the next
// stroke. They hold nothing between strokes, so one raster serves every surface of a thread: a
// drawing thread keeps a single set of buffers, warm in the cache, that grows to its largest
// surface and is then reused without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host_kit {

struct device_point {
    double x = 0, y = 0;
};

// A solid colour as a pixel of a premultiplied ARGB32 surface.
struct premultiplied_color {
    uint32_t a = 0, r = 0, g = 0, b = 0;
};

// The pixel cairo paints for a solid colour given as unpremultiplied channels in [0, 1]: each
// premultiplied channel through cairo's 16-bit colour, its top byte kept.
premultiplied_color pixel_color(double red, double green, double blue, double alpha);

// Where edges begin and end. cairo fills a polygon of slanted edges with a scan converter that
// samples 15 sub-rows per pixel row, so that each edge starts and stops on that grid; it fills the
// boxes of a path of only horizontal and vertical lines exactly. Ends moved to the same grid keep
// the ends of slanted lines where cairo draws them (within 1/30 pixel of the exact place).
enum class edge_ends { exact, on_sub_rows };

class coverage_raster {
public:
    // Starts a picture for a surface of width x height device pixels. false when the buffers cannot
    // grow to that size (out of memory): nothing is drawn then.
    bool begin(int width, int height, edge_ends ends = edge_ends::exact);

    // One edge of a polygon in device pixels. A polygon whose vertices run with a positive
    // shoelace sum (x0 y1 - x1 y0, y downwards) adds coverage, one running the other way takes it
    // away. Geometry outside the surface is clipped: what lies left of it still counts towards the
    // winding of the pixels to its right, nothing above, below or right of it is kept.
    void add_edge(device_point from, device_point to);
    // A closed polygon of `count` vertices, added (sign > 0) or taken away (sign < 0) whatever the
    // direction its vertices run in.
    void add_polygon(const device_point* vertices, int count, int sign);

    // Composites `color` OVER the pixels of an ARGB32 image with the coverage accumulated since
    // begin(), rounding as pixman does, and leaves the raster empty. `data` holds rows of `stride`
    // bytes of the width and height given to begin().
    void composite_over(unsigned char* data, int stride, premultiplied_color color);

    // The coverage of one pixel since begin(), unclamped; for tests, and only before composite_over.
    double area_at(int x, int y) const;

private:
    void add_clipped(double x0, double y0, double x1, double y1);
    void accumulate(double x0, double y0, double x1, double y1);
    // Marks cells first to last (inclusive) of `row` as holding a contribution.
    void touch(int row, int first, int last) {
        uint64_t* bits = &touched_[static_cast<size_t>(row) * static_cast<size_t>(words_)];
        const int w0 = first >> 6, w1 = last >> 6;
        const uint64_t from_first = ~uint64_t{0} << (first & 63);
        const uint64_t to_last = ~uint64_t{0} >> (63 - (last & 63));
        if (w0 == w1) {
            bits[w0] |= from_first & to_last;
            return;
        }
        bits[w0] |= from_first;
        for (int w = w0 + 1; w < w1; ++w) bits[w] = ~uint64_t{0};
        bits[w1] |= to_last;
    }
    void clear_rows(int first, int last);

    bool snap_ends_ = false;
    int width_ = 0, height_ = 0;
    int cells_ = 0; // per row: the surface's columns and two beyond its right edge
    int words_ = 0; // 64-bit words of `touched_` per row
    int first_row_ = 0, last_row_ = -1;
    std::vector<float> area_;       // cells_ per row
    std::vector<uint64_t> touched_; // one bit per cell that holds a contribution
};

} // namespace host_kit
