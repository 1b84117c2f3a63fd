// The background layer: a rounded fill in the background colour and the optional grid, redrawn
// only when the host reports the cached layer out of date, composited at every paint.

#include "norv_scope.h"
#include "source/projects/norv_scope_common/scope_background.h"
#include "source/projects/norv_scope_common/scope_box_handlers.h"

using namespace quaddle::mirt;

void norv_scope::draw_background_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    host_gfx* const g = host_layer_start(box, view, background_layer, rect.width, rect.height);
    if (g != nullptr) {
        draw_scope_background(g, rect.width, rect.height,
                              scope_box_handlers::background_style(*this, horizonal_divisions.get_value()));
        host_layer_end(box, view, background_layer);
    }
    host_layer_paint(box, view, background_layer, 0.0, 0.0);
}
