// gfx_cairo.cpp -- the drawing operations of host.h on cairo.
//
// A context that is not open (null, or its layer ended) ignores every call. Coordinates are user
// pixels; the surface's device scale maps them to device pixels. Fills antialias with cairo's
// default; thin strokes with its fast mode (see stroke_thin_or_not).
#include "zelk/runtime/boxes_internal.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

cairo_t* open_context(host_gfx* gfx) { return gfx == nullptr ? nullptr : gfx->cr; }

// Points far outside any box are kept in the picture's direction but within what cairo's fixed
// point coordinates hold; an infinite coordinate (an empty column of a trace) becomes one.
constexpr double coordinate_limit = 1.0e6;

double drawable(double value) { return std::clamp(value, -coordinate_limit, coordinate_limit); }

bool usable(double x, double y) { return !std::isnan(x) && !std::isnan(y); }

// Runs `draw` on an empty path and gives the context its path back afterwards: the "fast"
// operations draw at once and leave the caller's path (and current point) alone.
template <typename Draw>
void with_own_path(cairo_t* cr, Draw draw) {
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    draw(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
}

// Widest stroke, in device pixels, that is rasterised with cairo's fast antialiasing. For a line
// this thin the picture is all edge, and the fast mode's coarser coverage (a 4 x 4 grid of samples
// per pixel) cannot be told from the default's to the eye, while it strokes a scope's trace in
// half the time at scale 1 and a third at scale 2. Wider strokes and every fill keep the default.
constexpr double thin_stroke_device_width = 2.0;

// The fast mode samples each pixel's four columns at their left edges and rounds edges down to
// them, which moves a steep line about 7/32 of a pixel left on average; the path is moved back
// by as much so that a steep trace stays centred on its points, as the default draws it.
constexpr double fast_mode_x_lag = 7.0 / 32.0;

// cairo's "device" space is the context's, before the surface's own device scale: both are
// applied here to reach real pixels.
struct pixel_scale {
    double x = 1.0, y = 1.0;
};

pixel_scale target_scale(cairo_t* cr) {
    pixel_scale s;
    cairo_surface_get_device_scale(cairo_get_target(cr), &s.x, &s.y);
    return s;
}

bool thin(cairo_t* cr, pixel_scale scale) {
    double dx = cairo_get_line_width(cr), dy = 0.0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    return std::hypot(dx * scale.x, dy * scale.y) <= thin_stroke_device_width;
}

// Only lines that are all horizontal or vertical. cairo strokes those as exact boxes in every
// mode: nothing to gain from the fast mode, and its correction would move them.
bool rectilinear(const cairo_path_t& path) {
    double x = 0, y = 0;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* item = &path.data[i];
        switch (item->header.type) {
        case CAIRO_PATH_MOVE_TO:
            x = item[1].point.x;
            y = item[1].point.y;
            break;
        case CAIRO_PATH_LINE_TO: {
            const double to_x = item[1].point.x, to_y = item[1].point.y;
            if (to_x != x && to_y != y) return false;
            x = to_x;
            y = to_y;
            break;
        }
        case CAIRO_PATH_CURVE_TO:
            return false;
        case CAIRO_PATH_CLOSE_PATH:
            return false; // back to a start that may lie on a slant
        }
    }
    return true;
}

void stroke_thin_or_not(cairo_t* cr) {
    const pixel_scale scale = target_scale(cr);
    if (!thin(cr, scale)) {
        cairo_stroke(cr);
        return;
    }
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status != CAIRO_STATUS_SUCCESS || rectilinear(*path)) {
        cairo_path_destroy(path);
        cairo_stroke(cr);
        return;
    }
    double dx = fast_mode_x_lag / scale.x, dy = 0.0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, dx, dy);
    cairo_append_path(cr, path);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_path_destroy(path);
}

} // namespace

extern "C" {

void host_gfx_set_source_rgba(host_gfx* gfx, const host_color* color) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || color == nullptr) return;
    cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha);
}

void host_gfx_set_line_width(host_gfx* gfx, double width) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !(width >= 0) || !std::isfinite(width)) return;
    cairo_set_line_width(cr, width);
}

void host_gfx_move_to(host_gfx* gfx, double x, double y) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y)) return;
    cairo_move_to(cr, drawable(x), drawable(y));
}

void host_gfx_line_to(host_gfx* gfx, double x, double y) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y)) return;
    cairo_line_to(cr, drawable(x), drawable(y));
}

void host_gfx_stroke(host_gfx* gfx) {
    if (cairo_t* cr = open_context(gfx)) stroke_thin_or_not(cr);
}

void host_gfx_fill(host_gfx* gfx) {
    if (cairo_t* cr = open_context(gfx)) cairo_fill(cr);
}

// The corner width and height are the corner's diameters: each corner is a quarter ellipse with
// radii corner_width / 2 and corner_height / 2, each at most half the shorter side of the
// rectangle. 0 gives square corners.
void host_gfx_rectangle_rounded(host_gfx* gfx, double x, double y, double width, double height,
                                double corner_width, double corner_height) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y) || !usable(width, height)) return;
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    x = drawable(x);
    y = drawable(y);
    width = drawable(width);
    height = drawable(height);
    double most = std::min(width, height) * 0.5;
    auto radius = [most](double corner) {
        return std::isnan(corner) ? 0.0 : std::clamp(corner * 0.5, 0.0, most);
    };
    double rx = radius(corner_width), ry = radius(corner_height);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    // Each corner is a unit arc scaled to its ellipse; the path keeps the context's own transform.
    auto corner = [cr, rx, ry](double cx, double cy, double from, double to) {
        cairo_matrix_t kept;
        cairo_get_matrix(cr, &kept);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0.0, 0.0, 1.0, from, to);
        cairo_set_matrix(cr, &kept);
    };
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    corner(x + width - rx, y + ry, -quarter, 0.0);
    corner(x + width - rx, y + height - ry, 0.0, quarter);
    corner(x + rx, y + height - ry, quarter, 2 * quarter);
    corner(x + rx, y + ry, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// Replaces what lies under the rectangle with the current source (transparent black clears).
void host_gfx_rectangle_fill_fast(host_gfx* gfx, double x, double y, double width, double height) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y) || !usable(width, height)) return;
    with_own_path(cr, [=](cairo_t* c) {
        cairo_rectangle(c, drawable(x), drawable(y), drawable(width), drawable(height));
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_fill(c);
    });
}

void host_gfx_line_draw_fast(host_gfx* gfx, double x1, double y1, double x2, double y2,
                             double line_width) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x1, y1) || !usable(x2, y2)) return;
    if (!(line_width >= 0) || !std::isfinite(line_width)) return;
    with_own_path(cr, [=](cairo_t* c) {
        cairo_move_to(c, drawable(x1), drawable(y1));
        cairo_line_to(c, drawable(x2), drawable(y2));
        cairo_set_line_width(c, line_width);
        stroke_thin_or_not(c);
    });
}

double host_round(double value) { return std::round(value); }

} // extern "C"
