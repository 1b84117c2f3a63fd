// gfx_cairo.cpp -- the drawing operations of host.h on cairo.
//
// A context that is not open (null, or its layer ended) ignores every call. Coordinates are user
// pixels; the surface's device scale maps them to device pixels. Fills antialias with cairo's
// default. Strokes of straight lines in a solid colour are drawn by the kit's own exact-coverage
// stroke (exact_stroke.h), every other stroke by cairo's default: its fast mode
// (CAIRO_ANTIALIAS_FAST) goes through a scan converter that, in the cairo 1.16 many systems ship,
// writes past the end of a heap block for some dense slanted paths (boxes of odd widths among
// them), so no context here ever uses it.
#include "host_kit/boxes.h"
#include "host_kit/exact_stroke.h"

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

} // namespace

namespace host_kit {

void open_drawing(host_gfx& gfx, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    // A fresh context draws in opaque black with lines 1 pixel wide (cairo's own default is 2).
    cairo_set_line_width(cr, 1.0);
    gfx.cr = cr;
    gfx.path.clear();
}

} // namespace host_kit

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
    cairo_move_to(cr, x, y);
    gfx->path.move_to(x, y);
}

void host_gfx_line_to(host_gfx* gfx, double x, double y) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x, y)) return;
    x = drawable(x);
    y = drawable(y);
    cairo_line_to(cr, x, y);
    gfx->path.line_to(x, y);
}

void host_gfx_stroke(host_gfx* gfx) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr) return;
    if (host_kit::stroke_exactly(*gfx))
        cairo_new_path(cr);
    else
        cairo_stroke(cr);
    gfx->path.clear();
}

void host_gfx_fill(host_gfx* gfx) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr) return;
    cairo_fill(cr);
    gfx->path.clear();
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
    // A closed outline, curved or not: only cairo strokes it.
    gfx->path.straight = false;
    double most = std::min(width, height) * 0.5;
    auto radius = [most](double corner) { return std::isnan(corner) ? 0.0 : std::clamp(corner * 0.5, 0.0, most); };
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

void host_gfx_line_draw_fast(host_gfx* gfx, double x1, double y1, double x2, double y2, double line_width) {
    cairo_t* cr = open_context(gfx);
    if (cr == nullptr || !usable(x1, y1) || !usable(x2, y2)) return;
    if (!(line_width >= 0) || !std::isfinite(line_width)) return;
    with_own_path(cr, [=](cairo_t* c) {
        const double from_x = drawable(x1), from_y = drawable(y1);
        const double to_x = drawable(x2), to_y = drawable(y2);
        cairo_set_line_width(c, line_width);
        cairo_move_to(c, from_x, from_y);
        cairo_line_to(c, to_x, to_y);
        cairo_stroke(c);
    });
}

double host_round(double value) { return std::round(value); }

} // extern "C"
