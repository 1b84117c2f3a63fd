// The background layer: a rounded fill in the background colour and the optional grid, redrawn
// only when the host reports the cached layer out of date, composited at every paint.

#include "norv_scope.h"
#include "source/projects/norv_scope_common/scope_background.h"

using namespace quaddle::mirt;

void norv_scope::draw_background_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    host_gfx* const g = host_layer_start(box, view, background_layer, rect.width, rect.height);
    if (g != nullptr) {
        const bool is_active = active.get_value();
        scope_background_style style;
        style.fill = to_host_color(is_active ? activebgcolor : bgcolor);
        style.lines = to_host_color(is_active ? activegridcolor : gridcolor);
        style.corner = rounded.get_value();
        style.line_width = grid_line_width.get_value();
        style.grid = grid.get_value();
        style.time_divisions = horizonal_divisions.get_value();
        style.value_divisions = vertical_divisions.get_value();
        draw_scope_background(g, rect.width, rect.height, style);
        host_layer_end(box, view, background_layer);
    }
    host_layer_paint(box, view, background_layer, 0.0, 0.0);
}
