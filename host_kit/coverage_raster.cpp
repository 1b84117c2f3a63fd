// coverage_raster.cpp -- signed area per cell, a running sum per row, and pixman's rounding.
#include "host_kit/coverage_raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <utility>

namespace host_kit {

namespace {

// Two 8-bit channels at a time (in bits 0-7 and 16-23), as pixman works on them: each times `a`
// / 255, rounded; and the sum of two such pairs, saturated.
inline uint32_t times_pair(uint32_t pair, uint32_t a) {
    uint32_t t = (pair & 0x00ff00ff) * a + 0x00800080;
    t = (t + ((t >> 8) & 0x00ff00ff)) >> 8;
    return t & 0x00ff00ff;
}

inline uint32_t add_pair(uint32_t x, uint32_t y) {
    uint32_t t = x + y;
    t |= 0x01000100 - ((t >> 8) & 0x00010001);
    return t & 0x00ff00ff;
}

inline uint32_t packed(premultiplied_color c) { return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b; }

// The colour masked by `coverage`, OVER the pixel: (colour x coverage) + pixel x (1 - its alpha).
inline void blend(uint32_t& pixel, uint32_t solid, uint32_t alpha, uint32_t coverage) {
    if (coverage == 255 && alpha == 255) {
        pixel = solid;
        return;
    }
    const uint32_t d = pixel;
    if (d == 0) {
        // Over a transparent pixel (most of a layer cleared for its redraw) only the masked colour
        // is left: the same sums with the pixel's terms zero, which cannot saturate.
        pixel = times_pair(solid, coverage) | (times_pair(solid >> 8, coverage) << 8);
        return;
    }
    const uint32_t left = 255 - ((alpha * coverage + 0x80 + ((alpha * coverage + 0x80) >> 8)) >> 8);
    const uint32_t rb = add_pair(times_pair(solid, coverage), times_pair(d, left));
    const uint32_t ag = add_pair(times_pair(solid >> 8, coverage), times_pair(d >> 8, left));
    pixel = rb | (ag << 8);
}

// Coverage as an 8-bit mask; anything below half a step is no coverage at all, which also absorbs
// the rounding left in a row's running sum once its edges have cancelled.
inline uint32_t mask_of(double coverage) {
    if (coverage <= 0.5 / 255) return 0;
    if (coverage >= 1.0) return 255;
    return static_cast<uint32_t>(coverage * 255.0 + 0.5);
}

// std::ceil of a value in [0, INT_MAX], without the library call or its portable emulation.
inline int ceiling_of_positive(double v) {
    const int t = static_cast<int>(v);
    return t + (static_cast<double>(t) < v ? 1 : 0);
}

uint32_t color_byte(double channel) {
    // cairo keeps a colour as 16-bit channels (value * 65535 + 0.5) and paints their top byte.
    return static_cast<uint32_t>(std::clamp(channel, 0.0, 1.0) * 65535.0 + 0.5) >> 8;
}

} // namespace

premultiplied_color pixel_color(double red, double green, double blue, double alpha) {
    auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    const double a = unit(alpha);
    return {color_byte(a), color_byte(unit(red) * a), color_byte(unit(green) * a), color_byte(unit(blue) * a)};
}

bool coverage_raster::begin(int width, int height, edge_ends ends) {
    snap_ends_ = ends == edge_ends::on_sub_rows;
    // A picture begun and never composited leaves its cells behind; the next one starts clean.
    clear_rows(first_row_, last_row_);
    first_row_ = 0;
    last_row_ = -1;
    if (width <= 0 || height <= 0) return false;
    const int cells = width + 2;
    const int words = (cells + 63) / 64;
    const size_t area_size = static_cast<size_t>(cells) * static_cast<size_t>(height);
    const size_t touched_size = static_cast<size_t>(words) * static_cast<size_t>(height);
    // The buffers hold only zeros between pictures, whatever the layout, so a smaller surface
    // reuses them as they are and a larger one only adds zeros: one raster serves surfaces of
    // every size without clearing or allocating once it has grown to the largest.
    try {
        if (area_.size() < area_size) area_.resize(area_size, 0.0f);
        if (touched_.size() < touched_size) touched_.resize(touched_size, 0);
    } catch (const std::bad_alloc&) {
        width_ = height_ = cells_ = words_ = 0;
        return false;
    }
    width_ = width;
    height_ = height;
    cells_ = cells;
    words_ = words;
    first_row_ = height;
    last_row_ = -1;
    return true;
}

void coverage_raster::clear_rows(int first, int last) {
    if (first > last) return;
    std::fill_n(area_.begin() + static_cast<ptrdiff_t>(first) * cells_,
                static_cast<ptrdiff_t>(last - first + 1) * cells_, 0.0f);
    std::fill_n(touched_.begin() + static_cast<ptrdiff_t>(first) * words_,
                static_cast<ptrdiff_t>(last - first + 1) * words_, uint64_t{0});
}

void coverage_raster::add_polygon(const device_point* v, int count, int sign) {
    if (count < 3) return;
    double twice_area = 0;
    for (int i = 0; i < count; ++i) {
        const device_point& a = v[i];
        const device_point& b = v[(i + 1) % count];
        twice_area += a.x * b.y - b.x * a.y;
    }
    if (twice_area == 0) return;
    if ((twice_area > 0) == (sign > 0)) {
        for (int i = 0; i < count; ++i) add_edge(v[i], v[(i + 1) % count]);
    } else {
        for (int i = count; i > 0; --i) add_edge(v[i % count], v[i - 1]);
    }
}

void coverage_raster::add_edge(device_point from, device_point to) {
    if (from.y == to.y || !std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
        !std::isfinite(to.y))
        return;
    if (snap_ends_) {
        // cairo's scan converter begins and ends each edge on a grid of 15 sub-rows per row, moving
        // the end along the edge; doing the same keeps the ends of lines where cairo draws them.
        auto on_grid = [](double y) { return std::floor(y * 15.0 + 0.5) / 15.0; };
        const double slope = (to.x - from.x) / (to.y - from.y);
        const device_point a{from.x + (on_grid(from.y) - from.y) * slope, on_grid(from.y)};
        const device_point b{to.x + (on_grid(to.y) - to.y) * slope, on_grid(to.y)};
        if (a.y == b.y) return;
        from = a;
        to = b;
    }
    const double h = height_;
    if (std::max(from.y, to.y) <= 0 || std::min(from.y, to.y) >= h) return;
    const double dx = to.x - from.x, dy = to.y - from.y;
    double t0 = 0, t1 = 1;
    double cuts[4] = {t0, t1, t1, t1};
    int n = 1;
    // An edge with both ends on the surface, most of them, needs no clipping: rounding is
    // monotonic, so the parameters computed below would put its ends at 0 and 1 exactly and no
    // cut strictly between them.
    const bool inside = std::min(from.y, to.y) >= 0 && std::max(from.y, to.y) <= h && std::min(from.x, to.x) >= 0 &&
                        std::max(from.x, to.x) <= width_;
    if (!inside) {
        // The part of the edge within the surface's rows, as a range of the edge's parameter.
        auto keep_within = [&](double t_at_0, double t_at_h) {
            t0 = std::max(t0, std::min(t_at_0, t_at_h));
            t1 = std::min(t1, std::max(t_at_0, t_at_h));
        };
        keep_within((0 - from.y) / dy, (h - from.y) / dy);
        if (!(t0 < t1)) return;
        cuts[0] = t0;
        // Split where it crosses the left and right edges, so that each piece lies on one side of
        // them; pieces beyond either edge are then pressed flat onto it.
        if (dx != 0) {
            for (double edge : {0.0, static_cast<double>(width_)}) {
                const double t = (edge - from.x) / dx;
                if (t > t0 && t < t1) cuts[n++] = t;
            }
        }
        if (n == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    }
    cuts[n++] = t1;
    auto point_at = [&](double t, double& x, double& y) {
        x = t == 1 ? to.x : from.x + t * dx;
        y = t == 1 ? to.y : from.y + t * dy;
        x = std::clamp(x, 0.0, static_cast<double>(width_));
        y = std::clamp(y, 0.0, h);
    };
    for (int i = 0; i + 1 < n; ++i) {
        double x0, y0, x1, y1;
        point_at(cuts[i], x0, y0);
        point_at(cuts[i + 1], x1, y1);
        accumulate(x0, y0, x1, y1);
    }
}

// The edge, within the surface, adds its winding times the area to its right in each cell of each
// row it crosses: as differences between neighbouring cells, so that the running sum along the row
// is the covered area of each pixel.
void coverage_raster::accumulate(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    // An edge running up the page winds positively (see add_edge).
    double winding = -1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        winding = 1;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    const int first = std::max(0, static_cast<int>(std::floor(y0)));
    const int end = std::min(height_, static_cast<int>(std::ceil(y1)));
    if (first >= end) return;
    first_row_ = std::min(first_row_, first);
    last_row_ = std::max(last_row_, end - 1);
    const double right = width_;
    double x = x0;
    for (int row = first; row < end; ++row) {
        const double top = std::max(static_cast<double>(row), y0);
        const double bottom = std::min(static_cast<double>(row + 1), y1);
        const double x_next = bottom >= y1 ? x1 : x0 + (bottom - y0) * dxdy;
        const double d = winding * (bottom - top);
        float* cells = &area_[static_cast<size_t>(row) * static_cast<size_t>(cells_)];
        const double lo = std::clamp(std::min(x, x_next), 0.0, right);
        const double hi = std::clamp(std::max(x, x_next), 0.0, right);
        // lo and hi are never negative, so truncation is their floor.
        const int c0 = static_cast<int>(lo);
        const int c1 = std::max(c0, ceiling_of_positive(hi));
        // Every cell from c0 to c1 (and c0 + 1 at least) gets a contribution below.
        touch(row, c0, std::max(c1, c0 + 1));
        auto add = [cells](int cell, double value) { cells[cell] += static_cast<float>(value); };
        if (c1 <= c0 + 1) {
            // Within one cell: the area right of the edge is what right of its midpoint is.
            const double mid = 0.5 * (lo + hi) - c0;
            add(c0, d * (1 - mid));
            add(c0 + 1, d * mid);
        } else {
            const double inverse = 1 / (hi - lo);
            const double f0 = lo - c0;
            const double f1 = hi - (c1 - 1);
            const double first_cell = 0.5 * inverse * (1 - f0) * (1 - f0);
            const double past_last = 0.5 * inverse * f1 * f1;
            add(c0, d * first_cell);
            if (c1 == c0 + 2) {
                add(c0 + 1, d * (1 - first_cell - past_last));
            } else {
                const double second = inverse * (1.5 - f0);
                add(c0 + 1, d * (second - first_cell));
                for (int c = c0 + 2; c < c1 - 1; ++c) add(c, d * inverse);
                const double before_last = second + (c1 - c0 - 3) * inverse;
                add(c1 - 1, d * (1 - before_last - past_last));
            }
            add(c1, d * past_last);
        }
        x = x_next;
    }
}

double coverage_raster::area_at(int x, int y) const {
    if (y < 0 || y >= height_ || x < 0 || x >= width_) return 0;
    double sum = 0;
    const float* cells = &area_[static_cast<size_t>(y) * static_cast<size_t>(cells_)];
    for (int c = 0; c <= x; ++c) sum += cells[c];
    return sum;
}

void coverage_raster::composite_over(unsigned char* data, int stride, premultiplied_color color) {
    const uint32_t solid = packed(color);
    for (int row = first_row_; row <= last_row_; ++row) {
        uint64_t* bits = &touched_[static_cast<size_t>(row) * static_cast<size_t>(words_)];
        float* cells = &area_[static_cast<size_t>(row) * static_cast<size_t>(cells_)];
        auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        double coverage = 0;
        int next = 0; // the first pixel of the row not yet composited
        // Most touched cells follow the one before them, with no pixels between to fill.
        auto fill_to = [&](int end) {
            end = std::min(end, width_);
            if (next >= end) return;
            const uint32_t mask = mask_of(coverage);
            if (mask == 0) return;
            if (mask == 255 && color.a == 255) {
                std::fill(pixels + next, pixels + end, solid);
                return;
            }
            for (int x = next; x < end; ++x) blend(pixels[x], solid, color.a, mask);
        };
        for (int word = 0; word < words_; ++word) {
            uint64_t set = bits[word];
            if (set == 0) continue;
            bits[word] = 0;
            while (set != 0) {
                const int cell = word * 64 + std::countr_zero(set);
                set &= set - 1;
                // Between touched cells the coverage is what the last one left.
                fill_to(cell);
                coverage += cells[cell];
                cells[cell] = 0;
                if (cell < width_) {
                    if (uint32_t mask = mask_of(coverage); mask != 0) blend(pixels[cell], solid, color.a, mask);
                }
                next = cell + 1;
            }
        }
        fill_to(width_);
    }
    first_row_ = height_;
    last_row_ = -1;
}

} // namespace host_kit
