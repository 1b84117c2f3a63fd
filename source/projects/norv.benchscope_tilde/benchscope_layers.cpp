// The three layers: the background and grid, the trace with its trigger marker, and the decay
// trail. What they share with norv.scope~ is drawn by the common scope drawing code.

#include "source/projects/norv.benchscope_tilde/norv_benchscope.h"
#include "source/projects/norv.scope_tilde/drawing/scope_background.h"
#include "source/projects/norv.scope_tilde/drawing/scope_decay.h"
#include "source/projects/norv.scope_tilde/drawing/scope_trace.h"
#include "source/projects/norv.scope_tilde/drawing/scope_trigger_marker.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_column_reduction.h"

#include <algorithm>
#include <cstdint>

using namespace quaddle::mirt;

void norv_benchscope::draw_background_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    host_gfx* const g = host_layer_start(box, view, background_layer, rect.width, rect.height);
    if (g != nullptr) {
        draw_scope_background(g, rect.width, rect.height,
                              scope_box_handlers::background_style(*this, horizontal_divisions.get_value()));
        host_layer_end(box, view, background_layer);
    }
    host_layer_paint(box, view, background_layer, 0.0, 0.0);
}

void norv_benchscope::draw_waveform_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    const double w = rect.width;
    const double h = rect.height;
    host_gfx* const g = host_layer_start(box, view, waveform_layer, w, h);
    if (g != nullptr) {
        const shown_runs shown = capturer->shown_samples();
        // After a "samples" change the capture shown until the next one is complete keeps its own
        // length, so the columns follow the shown samples, not the capture length.
        const std::uint64_t width = sample_count_from(box_width);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(width, shown.size()));
        if (!columns.empty() && wanted > 0 && columns.size() != wanted) columns.resize(wanted);
        // Nothing to reduce before the columns are first sized, or while the capturer holds no
        // samples (a capture length that could not be allocated): the layer stays empty.
        if (!columns.empty() && shown.size() > 0) {
            reduce_columns(shown, range.get_value(), columns);
            draw_scope_trace(g, columns, w, h,
                             scope_box_handlers::trace_style(*this, trace_orientation::higher_values_higher));
            if (show_trigger.get_value()) draw_trigger_marker(g, w, h);
        }
        host_layer_end(box, view, waveform_layer);
    }
    // With the decay effect on, the decay layer reads this one and is composited instead.
    if (!(decay_time.get_value() > 0.0)) host_layer_paint(box, view, waveform_layer, 0.0, 0.0);
}

void norv_benchscope::draw_trigger_marker(host_gfx* g, double w, double h) {
    scope_trigger_marker_style marker;
    const std::vector<double>& tc = trigger_color.get_value();
    if (tc.size() >= 4) marker.color = host_color{tc[0], tc[1], tc[2], tc[3]};

    // The level on the input's scale, also while the display runs free: a user setting it sees
    // where it lies before anything crosses it.
    const std::vector<double>& r = range.get_value();
    const double span = r[1] - r[0];
    if (span != 0.0) draw_trigger_level(g, w, 0.0, h, (trigger_threshold.get_value() - r[0]) / span, marker);

    ScopeBenchCapturer& bench = bench_capturer();
    if (!bench.shown_triggered()) return;
    const double n = static_cast<double>(bench.shown_length());
    const double at = static_cast<double>(bench.shown_trigger_index());
    draw_trigger_position(g, w, h, at / n, shade_pretrigger.get_value(), marker);
}

void norv_benchscope::draw_decay_layer(void* view, const host_rect& rect) {
    paint_decay_layer(host_object(), view, waveform_layer, decay_layer, rect, decay_time.get_value(), last_decay_ns);
}
