// The waveform layer: the capturer's samples reduced to one vertical extent per column and drawn
// as one path with one stroke (the trace code both scopes share). Redrawn only when the host
// reports the cached layer out of date.

#include "norv_scope.h"
#include "scope_column_reduction.h"
#include "source/projects/norv_scope_common/scope_box_handlers.h"
#include "source/projects/norv_scope_common/scope_trace.h"

#include <cstddef>

using namespace quaddle::mirt;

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
