// The background layer: a rounded fill in the background colour and the optional grid, redrawn
// only when the host reports the cached layer out of date, composited at every paint.

#include <cmath>
#include <cstdint>

#include "norv_scope.h"

using namespace quaddle::mirt;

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

}  // namespace

void norv_scope::draw_background_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    const double w = rect.width;
    const double h = rect.height;
    host_gfx* const g = host_layer_start(box, view, background_layer, w, h);
    if (g != nullptr) {
        const bool is_active = active.get_value();
        const host_color fill = to_host_color(is_active ? activebgcolor : bgcolor);
        host_gfx_set_source_rgba(g, &fill);
        const double corner = rounded.get_value();
        host_gfx_rectangle_rounded(g, 0.0, 0.0, w, h, corner, corner);
        host_gfx_fill(g);

        const double line = grid_line_width.get_value();
        const double offset = std::fmod(line * 0.5, 1.0);
        const host_color lines = to_host_color(is_active ? activegridcolor : gridcolor);
        const grid_mode shown = grid.get_value();

        if (shown == grid_mode::horizontal || shown == grid_mode::horizontal_and_vertical) {
            host_gfx_set_source_rgba(g, &lines);
            draw_division_lines(horizonal_divisions.get_value(), w, offset, [&](double x) {
                host_gfx_line_draw_fast(g, x, 0.0, x, h, line);
                host_gfx_stroke(g);
            });
        }
        if (shown == grid_mode::vertical || shown == grid_mode::horizontal_and_vertical) {
            host_gfx_set_source_rgba(g, &lines);
            draw_division_lines(vertical_divisions.get_value(), h, offset, [&](double y) {
                host_gfx_line_draw_fast(g, 0.0, y, w, y, line);
                host_gfx_stroke(g);
            });
        }
        host_layer_end(box, view, background_layer);
    }
    host_layer_paint(box, view, background_layer, 0.0, 0.0);
}
