#include "source/projects/norv.scope_tilde/drawing/scope_trigger_marker.h"

#include <cmath>

namespace {

constexpr double dash = 4.0;         // pixels on, then as many off
constexpr double arrow_length = 7.0; // from the edge in
constexpr double arrow_half = 4.0;   // half its height
constexpr double notch = 5.0;        // half the width of the notch at the top
constexpr double shade_alpha = 0.12; // of the marker colour

} // namespace

void draw_trigger_level(host_gfx* g, double w, double top, double h, double level,
                        const scope_trigger_marker_style& style) {
    if (std::isnan(level) || !(h > 0.0) || !(w > 0.0)) return;
    const bool on_scale = level >= 0.0 && level <= 1.0;
    const double clamped = std::fmin(std::fmax(level, 0.0), 1.0);
    // On a pixel row's middle, higher values higher.
    const double y = top + std::floor(std::fmin(h - h * clamped, h - 1.0)) + 0.5;
    host_gfx_set_source_rgba(g, &style.color);
    host_gfx_set_line_width(g, style.line_width);
    if (on_scale) {
        for (double x = 0.0; x < w - arrow_length; x += 2.0 * dash) {
            host_gfx_move_to(g, x, y);
            host_gfx_line_to(g, std::fmin(x + dash, w - arrow_length), y);
        }
        host_gfx_stroke(g);
    }
    // The arrow points into the box from its right edge; off the scale it points up or down.
    if (on_scale) {
        host_gfx_move_to(g, w, y - arrow_half);
        host_gfx_line_to(g, w - arrow_length, y);
        host_gfx_line_to(g, w, y + arrow_half);
    } else {
        const double tip = level > 1.0 ? top + 0.5 : top + h - 0.5;
        const double base = level > 1.0 ? tip + arrow_length : tip - arrow_length;
        host_gfx_move_to(g, w - 1.0, tip);
        host_gfx_line_to(g, w - 1.0 - arrow_half, base);
        host_gfx_line_to(g, w - 1.0 + arrow_half, base);
    }
    host_gfx_fill(g);
}

void draw_trigger_position(host_gfx* g, double w, double h, double fraction, bool shade,
                           const scope_trigger_marker_style& style) {
    if (!std::isfinite(fraction) || !(w > 0.0) || !(h > 0.0)) return;
    // On a pixel column's middle; a grid line sits on a division's edge, so a half column apart
    // and in another colour the trigger line stays visible over it.
    const double x = std::floor(std::fmin(std::fmax(fraction, 0.0) * w, w - 1.0)) + 0.5;
    if (shade && x > 1.0) {
        host_color faint = style.color;
        faint.alpha *= shade_alpha;
        host_gfx_set_source_rgba(g, &faint);
        host_gfx_rectangle_rounded(g, 0.0, 0.0, x - 0.5, h, 0.0, 0.0);
        host_gfx_fill(g);
    }
    host_gfx_set_source_rgba(g, &style.color);
    host_gfx_set_line_width(g, style.line_width);
    host_gfx_move_to(g, x, 0.0);
    host_gfx_line_to(g, x, h);
    host_gfx_stroke(g);
    host_gfx_move_to(g, x - notch, 0.0);
    host_gfx_line_to(g, x + notch, 0.0);
    host_gfx_line_to(g, x, notch * 1.4);
    host_gfx_fill(g);
}
