#include "source/projects/norv.scope_tilde/drawing/scope_background.h"

#include <cmath>

namespace {

// Lines at whole multiples of a step rounded to whole pixels, so the last division takes up the
// remainder. `offset` shifts odd line widths by half a pixel onto whole pixel columns or rows.
template <typename DrawLine>
void draw_division_lines(std::int32_t divisions, double extent, double offset, DrawLine draw_line) {
    // Widened through float, which is exact for every count the attributes allow (1 to 100).
    const double d = static_cast<double>(static_cast<float>(divisions));
    const double step = host_round(extent / d);
    for (std::int32_t i = 1; i < divisions; ++i) draw_line(i * step - offset);
}

} // namespace

void draw_scope_background(host_gfx* g, double w, double h, const scope_background_style& style) {
    host_gfx_set_source_rgba(g, &style.fill);
    host_gfx_rectangle_rounded(g, 0.0, 0.0, w, h, style.corner, style.corner);
    host_gfx_fill(g);

    const double line = style.line_width;
    const double offset = std::fmod(line * 0.5, 1.0);
    const grid_mode shown = style.grid;

    if (shown == grid_mode::horizontal || shown == grid_mode::horizontal_and_vertical) {
        host_gfx_set_source_rgba(g, &style.lines);
        draw_division_lines(style.time_divisions, w, offset, [&](double x) {
            host_gfx_line_draw_fast(g, x, 0.0, x, h, line);
            host_gfx_stroke(g);
        });
    }
    if (shown == grid_mode::vertical || shown == grid_mode::horizontal_and_vertical) {
        host_gfx_set_source_rgba(g, &style.lines);
        draw_division_lines(style.value_divisions, h, offset, [&](double y) {
            host_gfx_line_draw_fast(g, 0.0, y, w, y, line);
            host_gfx_stroke(g);
        });
    }
}
