// The waveform layer: the capturer's samples reduced to one vertical extent per column and drawn
// as one path with one stroke. Redrawn only when the host reports the cached layer out of date.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "norv_scope.h"
#include "scope_column_reduction.h"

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

            const host_color trace = to_host_color(active.get_value() ? activelinecolor : linecolor);
            host_gfx_set_source_rgba(g, &trace);
            host_gfx_set_line_width(g, line_width.get_value());

            const double ratio = static_cast<double>(columns.size()) / w;
            const smooth_mode smoothing = smooth.get_value();
            double prev = 0.0;
            for (std::uint64_t i = 0; w > static_cast<double>(i); ++i) {
                const double x = static_cast<double>(i);
                const ScopeColumn& c = columns[static_cast<std::size_t>(x * ratio)];
                // y grows with the value: the first value of "range" is at the top edge.
                const double a = h * c.high;
                const double b = h * c.low;
                // Enter the column from the end nearer the previous point; on a tie, from high.
                const bool high_is_near = std::fabs(b - prev) >= std::fabs(a - prev);
                const double near_y = high_is_near ? a : b;
                const double far_y = high_is_near ? b : a;

                // Start one pixel left of the layer so the line enters at full width.
                if (i == 0) host_gfx_move_to(g, -1.0, near_y);
                switch (smoothing) {
                    case smooth_mode::off:
                        host_gfx_line_to(g, x, near_y);
                        host_gfx_line_to(g, x, far_y);
                        prev = far_y;
                        break;
                    case smooth_mode::farthest:
                        host_gfx_line_to(g, x, far_y);
                        prev = far_y;
                        break;
                    case smooth_mode::average:
                        prev = (b + a) * 0.5;
                        host_gfx_line_to(g, x, prev);
                        break;
                }
                // Carry the line one pixel past the right edge at the height of the last point, so
                // the last pixel column is covered like the others and nothing leaves the signal's
                // extent (integral widths).
                if (x == w - 1.0) host_gfx_line_to(g, w + 1.0, prev);
            }
            host_gfx_stroke(g);
        }
        host_layer_end(box, view, waveform_layer);
    }
    // With the decay effect on, the decay layer reads this one and is composited instead.
    if (!(decay_time.get_value() > 0.0)) host_layer_paint(box, view, waveform_layer, 0.0, 0.0);
}
