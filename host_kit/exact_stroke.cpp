// exact_stroke.cpp -- which strokes the kit draws itself, and drawing them.
//
// cairo's default antialiasing of a one-pixel polyline is most of a scope's drawing time, and its
// fast mode is unsafe (its scan converter overruns a heap block on some dense paths) and draws
// steep lines off-centre. Exact coverage of the same outline costs a fraction of either and lies
// within a few levels of cairo's default everywhere. Anything this does not describe exactly --
// curves, patterns, other operators, transforms, clips, dashes -- stays with cairo.
#include "host_kit/exact_stroke.h"

#include "host_kit/boxes.h"
#include "host_kit/stroke_outline.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace host_kit {

namespace {

struct device_mapping {
    double scale = 1, x0 = 0, y0 = 0;
};

// The user-to-device transform when it is a uniform positive scale and a translation.
bool uniform_mapping(cairo_t* cr, cairo_surface_t* target, device_mapping& out) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || m.xx != m.yy) return false;
    double sx = 0, sy = 0, ox = 0, oy = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (sx != sy || !(sx > 0) || ox != 0 || oy != 0) return false;
    out.scale = m.xx * sx;
    out.x0 = m.x0 * sx;
    out.y0 = m.y0 * sy;
    return std::isfinite(out.scale) && std::isfinite(out.x0) && std::isfinite(out.y0);
}

// No clip but the surface's own edges. The kit never clips a plug-in's context, so a clip whose
// extents are the whole surface is no clip at all.
bool unclipped(cairo_t* cr, const device_mapping& map, int width, int height) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    constexpr double slack = 1e-6;
    return x1 * map.scale + map.x0 <= slack && y1 * map.scale + map.y0 <= slack &&
           x2 * map.scale + map.x0 >= width - slack && y2 * map.scale + map.y0 >= height - slack;
}

bool drawn_as_cairo_would(cairo_t* cr) {
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
           cairo_get_antialias(cr) == CAIRO_ANTIALIAS_DEFAULT && cairo_get_line_cap(cr) == CAIRO_LINE_CAP_BUTT &&
           cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER && cairo_get_dash_count(cr) == 0;
}

// cairo keeps path coordinates in 24.8 fixed point: rounding to it makes the same points equal
// (and so the same segments zero-length) as in cairo's own stroke.
inline double fixed(double device) { return std::nearbyint(device * 256.0) / 256.0; }

// One raster per drawing thread for every context: it holds nothing between strokes, and a single
// one stays in the cache where a raster per layer, each the size of its surface, would be fetched
// from memory at every stroke once there are many boxes.
coverage_raster& thread_raster() {
    thread_local coverage_raster raster;
    return raster;
}

} // namespace

bool stroke_exactly(host_gfx& gfx) {
    cairo_t* cr = gfx.cr;
    const recorded_path& path = gfx.path;
    if (cr == nullptr || !path.usable() || path.points.empty() || !drawn_as_cairo_would(cr)) return false;

    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_pattern_t* source = cairo_get_source(cr);
    double red, green, blue, alpha;
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID ||
        cairo_pattern_get_rgba(source, &red, &green, &blue, &alpha) != CAIRO_STATUS_SUCCESS)
        return false;
    device_mapping map;
    if (!uniform_mapping(cr, target, map)) return false;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    if (!unclipped(cr, map, width, height)) return false;
    const double line_width = cairo_get_line_width(cr);
    const double half_width = 0.5 * line_width * map.scale;
    if (!(half_width > 0) || !std::isfinite(half_width)) return false;
    const size_t subpaths = path.starts.size();
    auto end_of = [&](size_t s) { return s + 1 < subpaths ? path.starts[s + 1] : path.points.size(); };
    size_t longest = 0;
    for (size_t s = 0; s < subpaths; ++s) longest = std::max(longest, end_of(s) - path.starts[s]);
    std::vector<device_point>& device = gfx.device_points;
    try {
        device.reserve(longest);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto device_point_at = [&](size_t i) {
        return device_point{fixed(path.points[i].x * map.scale + map.x0), fixed(path.points[i].y * map.scale + map.y0)};
    };
    const double miter_limit = cairo_get_miter_limit(cr);
    // cairo strokes a path of only horizontal and vertical lines as boxes, with exact coverage.
    bool rectilinear = miter_limit >= std::numbers::sqrt2;
    for (size_t s = 0; s < subpaths && rectilinear; ++s)
        for (size_t i = path.starts[s] + 1; i < end_of(s) && rectilinear; ++i) {
            const device_point a = device_point_at(i - 1), b = device_point_at(i);
            rectilinear = a.x == b.x || a.y == b.y;
        }
    coverage_raster& raster = thread_raster();
    if (!raster.begin(width, height, rectilinear ? edge_ends::exact : edge_ends::on_sub_rows)) return false;

    for (size_t s = 0; s < subpaths; ++s) {
        device.clear();
        for (size_t i = path.starts[s]; i < end_of(s); ++i) device.push_back(device_point_at(i));
        stroke_polyline(device.data(), device.size(), half_width, miter_limit, raster);
    }

    cairo_surface_flush(target);
    raster.composite_over(cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target),
                          pixel_color(red, green, blue, alpha));
    cairo_surface_mark_dirty(target);
    return true;
}

} // namespace host_kit
