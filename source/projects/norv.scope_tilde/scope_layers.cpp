// The three layers, drawn in this order by the paint handler, and the colours they are drawn in.
// The background (a rounded fill and the optional grid) and the waveform (the capturer's samples
// reduced to one vertical extent per column, drawn as one path with one stroke) are redrawn only
// when the host reports the cached layer out of date; the decay layer darkens its trail by the
// time since the previous fade and raises it to the current waveform at every paint, and is then
// composited instead of the waveform layer.

#include "source/projects/norv.scope_tilde/drawing/scope_background.h"
#include "source/projects/norv.scope_tilde/drawing/scope_color_attributes.h"
#include "source/projects/norv.scope_tilde/drawing/scope_decay.h"
#include "source/projects/norv.scope_tilde/drawing/scope_trace.h"
#include "source/projects/norv.scope_tilde/norv_scope.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_column_reduction.h"

#include <cstddef>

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

void norv_scope::compute_columns() {
    const std::size_t n = capturer->drawing_buffer().size();
    const shown_runs runs = capturer->shown_samples();
    if (runs.size() == n) {
        reduce_columns(runs, get_range(), columns);
    } else {
        reduce_columns_by_sample(*capturer, n, get_range(), columns);
    }
}

void norv_scope::draw_waveform_layer(void* view, const host_rect& rect) {
    if (get_sample_count() == 0) return;

    void* const box = host_object();
    const double w = rect.width;
    const double h = rect.height;
    host_gfx* const g = host_layer_start(box, view, waveform_layer, w, h);
    if (g != nullptr) {
        // Nothing to reduce before the columns are first sized, or while the capturer holds no
        // samples (a capture length that could not be allocated): the layer stays empty.
        if (!columns.empty() && !capturer->drawing_buffer().empty()) {
            compute_columns();

            // y grows with the value: the first value of "range" is at the top edge.
            draw_scope_trace(g, columns, w, h,
                             scope_box_handlers::trace_style(*this, trace_orientation::first_value_at_top));
        }
        host_layer_end(box, view, waveform_layer);
    }
    // With the decay effect on, the decay layer reads this one and is composited instead.
    if (!(decay_time.get_value() > 0.0)) host_layer_paint(box, view, waveform_layer, 0.0, 0.0);
}

void norv_scope::draw_decay_layer(void* view, const host_rect& rect) {
    paint_decay_layer(host_object(), view, waveform_layer, decay_layer, rect, decay_time.get_value(), last_decay_ns);
}

// The six colours are host attributes bound by byte offset to colour members of the instance
// block, so the host treats them like its own box colours: labels, the "rgba" inspector style,
// saving with the patch, and defaults that follow the colour theme.
atoms norv_scope::setup_color_attributes(const atoms& args) {
    if (args.empty()) return {};
    register_scope_color_attributes(static_cast<host_class*>(static_cast<void*>(args[0])), *this);
    return {};
}
