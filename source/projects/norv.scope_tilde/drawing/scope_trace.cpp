#include "source/projects/norv.scope_tilde/drawing/scope_trace.h"

#include <cmath>
#include <cstdint>

void draw_scope_trace(host_gfx* g, const std::vector<ScopeColumn>& columns, double w, double h,
                      const scope_trace_style& style) {
    host_gfx_set_source_rgba(g, &style.color);
    host_gfx_set_line_width(g, style.line_width);

    const bool flip = style.orientation == trace_orientation::higher_values_higher;
    const double ratio = static_cast<double>(columns.size()) / w;
    double prev = 0.0;
    for (std::uint64_t i = 0; w > static_cast<double>(i); ++i) {
        const double x = static_cast<double>(i);
        const ScopeColumn& c = columns[static_cast<std::size_t>(x * ratio)];
        const double a = flip ? h - h * c.high : h * c.high;
        const double b = flip ? h - h * c.low : h * c.low;
        // Enter the column from the end nearer the previous point; on a tie, from high.
        const bool high_is_near = std::fabs(b - prev) >= std::fabs(a - prev);
        const double near_y = high_is_near ? a : b;
        const double far_y = high_is_near ? b : a;

        // Start one pixel left of the layer so the line enters at full width.
        if (i == 0) host_gfx_move_to(g, -1.0, near_y);
        switch (style.smoothing) {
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
        // Carry the line one pixel past the right edge at the height of the last point, so the
        // last pixel column is covered like the others and nothing leaves the signal's extent
        // (integral widths).
        if (x == w - 1.0) host_gfx_line_to(g, w + 1.0, prev);
    }
    host_gfx_stroke(g);
}
