// The three layers: the background and grid (one grid, or one per lane), the traces or figures
// with the trigger markers, and the decay trail, which is the persistence of the figures.

#include "source/projects/norv.multiscope_tilde/norv_multiscope.h"
#include "source/projects/norv.scope_tilde/drawing/scope_background.h"
#include "source/projects/norv.scope_tilde/drawing/scope_decay.h"
#include "source/projects/norv.scope_tilde/drawing/scope_trigger_marker.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_column_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace quaddle::mirt;

namespace {

constexpr double dot = 1.5;          // side of a dot, pixels
constexpr double meter_height = 6.0; // the goniometer's correlation bar
constexpr double sqrt_half = 0.70710678118654752440;

// Normalised height of a drawn value in "range": 0 at the first value, 1 at the second.
double normalised(double v, const std::vector<double>& r) {
    // r needs two entries. A reversed range gives a negative span and so turns the picture over.
    // The result is not clamped: in [-1, 1], 0.5 gives 1.5 / 2 = 0.75, and 2 gives 1.5.
    const double span = r[1] - r[0];
    // Equal ends would divide by zero, so everything then lies at mid-height.
    return span != 0.0 ? (v - r[0]) / span : 0.5;
}

// The strips the channels are drawn in: the whole box, or one lane per shown channel.
struct strip {
    double top;
    double height;
};

// With nothing shown the result is empty, so callers must not index it without a shown channel.
std::vector<strip> lanes_of(std::size_t shown, double h) {
    std::vector<strip> out;
    const double each = shown > 0 ? h / static_cast<double>(shown) : h;
    // Only the tops are rounded down, to whole pixels: three lanes in a height of 100 start at 0,
    // 33 and 66, each 33.33 high.
    for (std::size_t i = 0; i < shown; ++i) out.push_back({std::floor(each * static_cast<double>(i)), each});
    return out;
}

// Only adds to the current path; the caller sets colour and width and strokes once after its last
// line.
void horizontal_line(host_gfx* g, double x0, double x1, double y) {
    host_gfx_move_to(g, x0, y);
    host_gfx_line_to(g, x1, y);
}

// One channel over the full width of a strip: lines between the samples when there are fewer
// than the columns, else one extent per column, joined.
void draw_channel_trace(host_gfx* g, const std::vector<double>& x, const multiscope_channel_style& style,
                        const std::vector<double>& range, double w, const strip& s, std::vector<ScopeColumn>& columns) {
    const std::size_t n = x.size();
    // One sample makes no line, and n - 1 divides below.
    if (n < 2) return;
    host_gfx_set_source_rgba(g, &style.color);
    // Pixel y grows downwards, so a normalised 1 lies at the top of the strip.
    const auto y_of = [&](double norm) { return s.top + s.height * (1.0 - norm); };
    const auto width = static_cast<std::size_t>(std::max(1.0, std::floor(w)));
    bool drawing = false;
    if (n < width) {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = style.apply(x[i]);
            // A NaN or infinite sample breaks the line; the next finite one starts a new piece
            // with a move.
            if (!std::isfinite(v)) {
                drawing = false;
                continue;
            }
            // The first and last samples lie on the box edges: 5 samples in a width of 100 fall at
            // 0, 25, 50, 75 and 100. draw_markers uses the same spacing.
            const double px = static_cast<double>(i) / static_cast<double>(n - 1) * w;
            const double py = y_of(normalised(v, range));
            if (drawing) {
                host_gfx_line_to(g, px, py);
            } else {
                host_gfx_move_to(g, px, py);
                drawing = true;
            }
        }
        host_gfx_stroke(g);
        return;
    }
    std::vector<double> raw;
    columns.assign(width, ScopeColumn{});
    // Reducing against the raw range gives normalised heights with gain and offset already in
    // them, so the samples themselves need no scaling.
    if (style.raw_range(range, raw)) {
        // The samples are one contiguous run here, so the second run is empty.
        reduce_columns(shown_runs{x.data(), n, nullptr, 0}, raw, columns);
    } else {
        // A gain of 0 draws everything at the offset.
        const double at = normalised(style.offset, range);
        for (ScopeColumn& c : columns) c = {at, at};
    }
    for (std::size_t i = 0; i < width; ++i) {
        // Sorted here so that the drawing does not depend on which end is larger; a negative gain
        // hands the reduction a reversed range.
        const double hi = std::max(columns[i].high, columns[i].low);
        const double lo = std::min(columns[i].high, columns[i].low);
        if (!std::isfinite(hi) || !std::isfinite(lo)) {
            drawing = false;
            continue;
        }
        const double px = static_cast<double>(i) + 0.5;
        if (drawing) {
            // This segment runs from the previous column's low end to this one's high end, which
            // keeps neighbouring extents joined.
            host_gfx_line_to(g, px, y_of(hi));
        } else {
            host_gfx_move_to(g, px, y_of(hi));
            drawing = true;
        }
        host_gfx_line_to(g, px, y_of(lo));
    }
    host_gfx_stroke(g);
}

// A figure of points in a square-ish area: lines between them, or dots.
struct figure_area {
    double left, top, width, height;
};

// point(i, nx, ny) fills in normalised coordinates and returns false to leave a sample out, which
// also breaks the line. It must be called exactly once per sample, in both plots, because the
// goniometer's callback also sums its correlation there.
template <class Point>
void draw_points(host_gfx* g, std::size_t n, const figure_area& a, bool dots, const host_color& color, Point point) {
    host_gfx_set_source_rgba(g, &color);
    bool drawing = false;
    for (std::size_t i = 0; i < n; ++i) {
        double nx = 0.0, ny = 0.0;
        if (!point(i, nx, ny)) {
            drawing = false;
            continue;
        }
        const double px = a.left + nx * a.width;
        const double py = a.top + a.height * (1.0 - ny);
        if (dots) {
            // Half a side is taken off both ways to centre the dot on its point. Dots are filled
            // at once, so they leave no path for the stroke at the end.
            host_gfx_rectangle_fill_fast(g, px - dot / 2.0, py - dot / 2.0, dot, dot);
        } else if (drawing) {
            host_gfx_line_to(g, px, py);
        } else {
            host_gfx_move_to(g, px, py);
            drawing = true;
        }
    }
    if (!dots) host_gfx_stroke(g);
}

} // namespace

void norv_multiscope::draw_background_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    const double w = rect.width;
    const double h = rect.height;
    host_gfx* const g = host_layer_start(box, view, background_layer, w, h);
    // Without a context the drawing is skipped but the paint below is not, so the layer goes out
    // as it stands.
    if (g != nullptr) {
        scope_background_style style = scope_box_handlers::background_style(*this, horizontal_divisions.get_value());
        if (display.get_value() != multiscope_display::lanes) {
            draw_scope_background(g, w, h, style);
        } else {
            // One fill, then each lane its own grid, a line between lanes.
            const grid_mode wanted = style.grid;
            // The wanted grid is saved first, then switched off, so the shared background drawing
            // does not lay its full-box grid under the lanes.
            style.grid = grid_mode::off;
            draw_scope_background(g, w, h, style);
            std::size_t count = 0;
            // Hidden channels get no lane; draw_time counts the same way, which keeps grid and
            // traces aligned.
            for (std::size_t c = 0; c < channels_; ++c) count += channel_style(c).shown ? 1 : 0;
            const bool rows = wanted == grid_mode::horizontal || wanted == grid_mode::horizontal_and_vertical;
            const bool columns_wanted = wanted == grid_mode::vertical || wanted == grid_mode::horizontal_and_vertical;
            host_gfx_set_source_rgba(g, &style.lines);
            host_gfx_set_line_width(g, style.line_width);
            const std::vector<strip> lanes = lanes_of(count, h);
            for (std::size_t i = 0; i < lanes.size(); ++i) {
                const strip& s = lanes[i];
                // The first lane starts at the box edge and needs no separator. The half pixel
                // centres a line of width 1 on a pixel row instead of spreading it over two.
                if (i > 0) horizontal_line(g, 0.0, w, std::floor(s.top) + 0.5);
                if (rows)
                    for (std::int32_t d = 1; d < style.value_divisions; ++d)
                        horizontal_line(g, 0.0, w, std::floor(s.top + s.height * d / style.value_divisions) + 0.5);
            }
            // All lanes share one time axis, so these lines cross the full height. Only inner
            // divisions are drawn: a width of 400 in 4 gives 100.5, 200.5 and 300.5.
            if (columns_wanted)
                for (std::int32_t d = 1; d < style.time_divisions; ++d) {
                    const double x = std::floor(w * d / style.time_divisions) + 0.5;
                    host_gfx_move_to(g, x, 0.0);
                    host_gfx_line_to(g, x, h);
                }
            host_gfx_stroke(g);
        }
        host_layer_end(box, view, background_layer);
    }
    host_layer_paint(box, view, background_layer, 0.0, 0.0);
}

void norv_multiscope::draw_waveform_layer(void* view, const host_rect& rect) {
    void* const box = host_object();
    const double w = rect.width;
    const double h = rect.height;
    host_gfx* const g = host_layer_start(box, view, waveform_layer, w, h);
    if (g != nullptr) {
        host_gfx_set_line_width(g, line_width.get_value());
        // A shorter capture has no line to draw, and draw_markers divides by the length minus 1.
        // The layer is then left empty.
        if (multi_capturer().shown_length() >= 2) {
            switch (display.get_value()) {
            case multiscope_display::time:
                draw_time(g, w, h, false);
                break;
            case multiscope_display::lanes:
                draw_time(g, w, h, true);
                break;
            case multiscope_display::xy:
                draw_figures(g, w, h, false);
                break;
            case multiscope_display::goniometer:
                draw_figures(g, w, h, true);
                break;
            }
        }
        host_layer_end(box, view, waveform_layer);
    }
    // With a decay time above 0 the layer is not painted here; draw_decay_layer passes it on
    // instead. The negated test makes a NaN decay time paint directly.
    if (!(decay_time.get_value() > 0.0)) host_layer_paint(box, view, waveform_layer, 0.0, 0.0);
}

void norv_multiscope::draw_time(host_gfx* g, double w, double h, bool lanes) {
    ScopeMultiCapturer& multi = multi_capturer();
    const std::vector<double>& r = range.get_value();
    std::size_t count = 0;
    for (std::size_t c = 0; c < channels_; ++c) count += channel_style(c).shown ? 1 : 0;
    // Outside lanes mode there is one strip, the whole box, even with every channel hidden.
    const std::vector<strip> strips = lanes_of(lanes ? count : 1, h);
    std::size_t lane = 0;
    for (std::size_t c = 0; c < channels_; ++c) {
        const multiscope_channel_style style = channel_style(c);
        // Skipping before lane advances keeps the index within the strips: with channels 1 and 3
        // shown, they take strips 0 and 1.
        if (!style.shown) continue;
        const strip& s = strips[lanes ? lane++ : 0];
        draw_channel_trace(g, multi.shown_channel(c), style, r, w, s, columns);
    }
    // Drawn last, so that the markers lie over the traces.
    if (show_trigger.get_value()) draw_markers(g, w, h, lanes);
}

void norv_multiscope::draw_markers(host_gfx* g, double w, double h, bool lanes) {
    ScopeMultiCapturer& multi = multi_capturer();
    scope_trigger_marker_style marker;
    const std::vector<double>& tc = trigger_color.get_value();
    if (tc.size() >= 4) marker.color = host_color{tc[0], tc[1], tc[2], tc[3]};
    marker.line_width = 1.0;

    // The level on its source's own scale and strip: a channel's gain, offset and lane; the
    // trigger inlet's on the plain range over the whole box. AC coupling compares with the mean,
    // so the level is drawn where it lies on the signal: the mean plus the level.
    const std::int32_t source = trigger_source.get_value();
    const bool external = source <= 0;
    // Sources count from 1 and are capped at the last channel: source 5 of 2 channels gives index
    // 1. update_capturer picks the signal by the same rule, and the two must agree or the level is
    // drawn on the wrong trace.
    const std::size_t channel = external ? 0 : std::min<std::size_t>(static_cast<std::size_t>(source), channels_) - 1;
    // The default style has gain 1 and offset 0, which leaves the trigger inlet's level on the
    // plain range.
    multiscope_channel_style style;
    strip s{0.0, h};
    if (!external) {
        style = channel_style(channel);
        if (lanes) {
            std::size_t count = 0, before = 0;
            for (std::size_t c = 0; c < channels_; ++c) {
                if (!channel_style(c).shown) continue;
                // The shown channels ahead of the source give its lane. If the source itself is
                // shown, before is less than count and the index below is valid.
                if (c < channel) ++before;
                ++count;
            }
            if (style.shown) s = lanes_of(count, h)[before];
        }
    }
    double level = external ? external_threshold.get_value() : trigger_threshold.get_value();
    // The mean is added before apply, as both are in raw signal units: mean 0.3 and level 0.1 give
    // 0.4, drawn at 0.8 with a gain of 2.
    if (coupling.get_value() == trigger_coupling::ac) level += multi.source_mean();
    const std::vector<double>& r = range.get_value();
    // A hidden source channel has no trace to relate the level to, so none is drawn.
    if (external || style.shown) draw_trigger_level(g, w, s.top, s.height, normalised(style.apply(level), r), marker);

    if (multi.shown_triggered()) {
        const double n = static_cast<double>(multi.shown_length());
        const double at = static_cast<double>(multi.shown_trigger_index());
        // Where the trigger sample lies: between the first and the last sample's x when lines are
        // drawn between samples, else in its column.
        const double fraction = n < std::floor(w) ? at / (n - 1.0) : at / n;
        // Spans the full height in lanes mode too, since the trigger falls at the same sample in
        // every channel.
        draw_trigger_position(g, w, h, fraction, shade_pretrigger.get_value(), marker);
    }
}

void norv_multiscope::draw_figures(host_gfx* g, double w, double h, bool goniometer) {
    ScopeMultiCapturer& multi = multi_capturer();
    const std::vector<double>& r = range.get_value();
    const bool dots = plot.get_value() == multiscope_plot::dots;
    if (channels_ < 2) {
        // A figure needs two channels: one channel is drawn against itself, on the diagonal.
        const multiscope_channel_style s = channel_style(0);
        const std::vector<double>& x = multi.shown_channel(0);
        draw_points(g, x.size(), {0.0, 0.0, w, h}, dots, s.color, [&](std::size_t i, double& nx, double& ny) {
            nx = ny = normalised(s.apply(x[i]), r);
            return std::isfinite(nx);
        });
        return;
    }
    if (!goniometer) {
        // Two or three channels make one figure, four or more make two; channels after the fourth
        // take no part.
        const std::size_t figures = channels_ >= 4 ? 2 : 1;
        const double fw = w / static_cast<double>(figures);
        for (std::size_t f = 0; f < figures; ++f) {
            const multiscope_channel_style sx = channel_style(2 * f);
            const multiscope_channel_style sy = channel_style(2 * f + 1);
            // A figure needs both its channels. The other one keeps its own half of the box either
            // way.
            if (!sx.shown || !sy.shown) continue;
            const std::vector<double>& x = multi.shown_channel(2 * f);
            const std::vector<double>& y = multi.shown_channel(2 * f + 1);
            const std::size_t n = std::min(x.size(), y.size());
            draw_points(g, n, {fw * static_cast<double>(f), 0.0, fw, h}, dots, sy.color,
                        [&](std::size_t i, double& nx, double& ny) {
                            nx = normalised(sx.apply(x[i]), r);
                            ny = normalised(sy.apply(y[i]), r);
                            return std::isfinite(nx) && std::isfinite(ny);
                        });
        }
        return;
    }

    // Goniometer: side across, mid up, in a square above the correlation bar.
    const multiscope_channel_style sl = channel_style(0);
    const multiscope_channel_style sr = channel_style(1);
    const std::vector<double>& left = multi.shown_channel(0);
    const std::vector<double>& right = multi.shown_channel(1);
    const std::size_t n = std::min(left.size(), right.size());
    const double area_h = std::max(1.0, h - meter_height - 2.0);
    // A square keeps the 45 degree rotation undistorted: a box of 200 by 108 leaves 100 for the
    // height, so the area is 100 wide and starts at x 50.
    const double side = std::min(w, area_h);
    const figure_area area{(w - side) / 2.0, (area_h - side) / 2.0, side, side};
    const double centre = (r[0] + r[1]) / 2.0;
    const double half = (r[1] - r[0]) / 2.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    draw_points(g, n, area, dots, sr.color, [&](std::size_t i, double& nx, double& ny) {
        const double l = sl.apply(left[i]) - centre;
        const double rr = sr.apply(right[i]) - centre;
        // An empty range would divide by zero below, so no point is drawn or summed.
        if (!std::isfinite(l) || !std::isfinite(rr) || half == 0.0) return false;
        // The sums take drawn values, measured from the middle of the range, so gain signs and
        // offsets affect the bar; send_measurements passes raw samples instead.
        ab += l * rr;
        aa += l * l;
        bb += rr * rr;
        // With range [-1, 1], equal samples of 0.5 give nx 0.5 and ny about 0.854, straight up; a
        // signal in the left channel alone leans to the upper left.
        nx = 0.5 + (rr - l) * sqrt_half / (2.0 * half);
        ny = 0.5 + (l + rr) * sqrt_half / (2.0 * half);
        return true;
    });
    // The correlation, -1 at the left to 1 at the right, as the meter under a goniometer shows it.
    const host_color lines = to_host_color(active.get_value() ? activegridcolor : gridcolor);
    host_gfx_set_source_rgba(g, &lines);
    const double y = h - meter_height / 2.0 - 1.0;
    host_gfx_line_draw_fast(g, 0.0, y, w, y, 1.0);
    host_gfx_line_draw_fast(g, std::floor(w / 2.0) + 0.5, h - meter_height - 1.0, std::floor(w / 2.0) + 0.5, h - 1.0,
                            1.0);
    // A silent channel would give 0 / 0, so the meter then shows only its scale. The sums are
    // complete here because draw_points has already run.
    if (aa > 0.0 && bb > 0.0) {
        const double corr = ab / std::sqrt(aa * bb);
        const double x = (corr + 1.0) / 2.0 * w;
        scope_trigger_marker_style marker;
        const std::vector<double>& tc = trigger_color.get_value();
        if (tc.size() >= 4) marker.color = host_color{tc[0], tc[1], tc[2], tc[3]};
        host_gfx_set_source_rgba(g, &marker.color);
        // The bar grows from the centre to either side: in a width of 200, 0.5 covers 100 to 151
        // and -0.5 covers 50 to 101. The extra pixel keeps it visible at 0.
        host_gfx_rectangle_rounded(g, std::min(x, w / 2.0), h - meter_height - 1.0, std::fabs(x - w / 2.0) + 1.0,
                                   meter_height, 0.0, 0.0);
        host_gfx_fill(g);
    }
}

// Receives the waveform layer by name, the one draw_waveform_layer leaves unpainted while
// decay_time is above 0.
void norv_multiscope::draw_decay_layer(void* view, const host_rect& rect) {
    paint_decay_layer(host_object(), view, waveform_layer, decay_layer, rect, decay_time.get_value(), last_decay_ns);
}
