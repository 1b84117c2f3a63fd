// gfx_cairo.cpp -- the drawing operations of host.h on cairo.
//
// A context that is not open (null, or its layer ended) ignores every call. Coordinates are user
// pixels; the surface's device scale maps them to device pixels. Fills antialias with cairo's
// default; thin slanted strokes with its fast mode (see thin_stroke_device_width).
#include "zelk/runtime/boxes_internal.h"

#include <algorithm>
#include <cairo.h>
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
// less than half the time. Wider strokes, lines of horizontal and vertical pieces (which cairo
// draws as exact boxes in every mode) and every fill keep the default.
constexpr double thin_stroke_device_width = 2.0;

// The fast mode samples each pixel's four columns at their left edges and rounds edges down to
// them, which moves a steep line about 7/32 of a pixel left on average. Every path is therefore
// built that much to the right (path_shift), so that a thin slanted stroke, the common case, goes
// to cairo as it stands and stays centred on its points, as the default draws it; everything
// else is drawn from the path moved back (unshifted), as the plug-in gave it. The shift is added
// to the points rather than put in the context's matrix: cairo strokes about 15 % slower under
// any matrix but the identity.
constexpr double fast_mode_x_lag = 7.0 / 32.0;

struct pixel_scale {
    double x = 1.0, y = 1.0;
};

// cairo's "device" space is the context's, before the surface's own device scale.
pixel_scale target_scale(cairo_t* cr) {
    pixel_scale s;
    cairo_surface_get_device_scale(cairo_get_target(cr), &s.x, &s.y);
    return s;
}

bool thin(cairo_t* cr) {
    const pixel_scale scale = target_scale(cr);
    double dx = cairo_get_line_width(cr), dy = 0.0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    return std::hypot(dx * scale.x, dy * scale.y) <= thin_stroke_device_width;
}

// Runs `draw` on the path as the plug-in gave it, without the shift it was built with.
template <typename Draw>
void unshifted(const host_gfx* gfx, Draw draw) {
    cairo_t* cr = gfx->cr;
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(path);
        draw(cr); // out of memory: a fraction of a pixel off rather than nothing
        return;
    }
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, -gfx->path_shift, 0.0);
    cairo_append_path(cr, path);
    draw(cr);
    cairo_restore(cr);
    cairo_path_destroy(path);
}

void path_done(host_gfx* gfx) {
    gfx->path_slanted = false;
    gfx->path_has_point = false;
}

void stroke_path(host_gfx* gfx) {
    cairo_t* cr = gfx->cr;
    if (gfx->path_slanted && thin(cr)) {
        cairo_antialias_t kept = cairo_get_antialias(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
        cairo_stroke(cr);
        cairo_set_antialias(cr, kept);
    } else {
        unshifted(gfx, [](cairo_t* c) { cairo_stroke(c); });
    }
    path_done(gfx);
}

} // namespace

namespace zelk::detail {

void open_drawing(host_gfx& gfx, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    // A fresh context draws in opaque black with lines 1 pixel wide (cairo's own default is 2).
    cairo_set_line_width(cr, 1.0);
    gfx.cr = cr;
    gfx.path_shift = fast_mode_x_lag / target_scale(cr).x;
    path_done(&gfx);
}

} // namespace zelk::detail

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
    x = drawable(x);
    y = drawable(y);
    cairo_move_to(cr, x + gfx->path_shift, y);
    gfx->path_has_point = true;
    gfx->path_x = x;
    gfx->path_y = y;
}

void host_gfx_line_to(host_gfx* gfx, double x, double y) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y)) return;
    x = drawable(x);
    y = drawable(y);
    cairo_line_to(cr, x + gfx->path_shift, y);
    // Without a current point cairo takes this as a move.
    if (gfx->path_has_point && x != gfx->path_x && y != gfx->path_y) gfx->path_slanted = true;
    gfx->path_has_point = true;
    gfx->path_x = x;
    gfx->path_y = y;
}

void host_gfx_stroke(host_gfx* gfx) {
    if (open_context(gfx) != nullptr) stroke_path(gfx);
}

void host_gfx_fill(host_gfx* gfx) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr) return;
    unshifted(gfx, [](cairo_t* c) { cairo_fill(c); });
    path_done(gfx);
}

// The corner width and height are the corner's diameters: each corner is a quarter ellipse with
// radii corner_width / 2 and corner_height / 2, each at most half the shorter side of the
// rectangle. 0 gives square corners.
void host_gfx_rectangle_rounded(host_gfx* gfx, double x, double y, double width, double height, double corner_width,
                                double corner_height) {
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
    auto radius = [most](double corner) { return std::isnan(corner) ? 0.0 : std::clamp(corner * 0.5, 0.0, most); };
    double rx = radius(corner_width), ry = radius(corner_height);
    // Either way the path ends back at its start, (x, y) or on the arc beside it.
    gfx->path_has_point = true;
    gfx->path_x = x;
    gfx->path_y = y;
    x += gfx->path_shift;
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    gfx->path_slanted = true;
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

void host_gfx_line_draw_fast(host_gfx* gfx, double x1, double y1, double x2, double y2, double line_width) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x1, y1) || !usable(x2, y2)) return;
    if (!(line_width >= 0) || !std::isfinite(line_width)) return;
    with_own_path(cr, [=](cairo_t* c) {
        const double from_x = drawable(x1), from_y = drawable(y1);
        const double to_x = drawable(x2), to_y = drawable(y2);
        cairo_set_line_width(c, line_width);
        // A thin slanted line goes to the fast mode with the shift it expects; any other line is
        // drawn where it is.
        double shift = 0.0;
        if (from_x != to_x && from_y != to_y && thin(c)) {
            shift = gfx->path_shift;
            cairo_set_antialias(c, CAIRO_ANTIALIAS_FAST);
        }
        cairo_move_to(c, from_x + shift, from_y);
        cairo_line_to(c, to_x + shift, to_y);
        cairo_stroke(c);
    });
}

double host_round(double value) { return std::round(value); }

} // extern "C"
