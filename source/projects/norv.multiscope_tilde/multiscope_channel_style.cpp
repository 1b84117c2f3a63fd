/*
 * Turns the per-channel list attributes into one channel's drawing style, and the drawn range back
 * into raw sample values. channel_style_from reads each value through channel_entry, which falls
 * back to the defaults where a list is short. raw_range inverts apply, so a trace can be reduced
 * to columns without scaling each sample first.
 */
#include "source/projects/norv.multiscope_tilde/multiscope_channel_style.h"

#include <cmath>

std::vector<double> default_channel_colors() {
    return {1.0, 0.85, 0.2, 1.0, 0.3, 0.85, 1.0, 1.0, 1.0, 0.4, 0.85, 1.0, 0.45, 0.95, 0.4, 1.0,
            1.0, 0.55, 0.2, 1.0, 0.4, 0.55, 1.0, 1.0, 1.0, 0.3, 0.3,  1.0, 0.8,  0.8,  0.8, 1.0};
}

double channel_entry(const std::vector<double>& list, const std::vector<double>& fallback, std::size_t c,
                     std::size_t width, std::size_t part) {
    // c counts from 0: with width 4, part 2 of channel 2 is entry 10.
    const std::size_t at = c * width + part;
    // A NaN or infinite entry falls back alone, so one colour can mix list and default values.
    if (at < list.size() && std::isfinite(list[at])) return list[at];
    return at < fallback.size() ? fallback[at] : 0.0;
}

bool multiscope_channel_style::raw_range(const std::vector<double>& range, std::vector<double>& out) const {
    if (range.size() < 2 || gain == 0.0 || !std::isfinite(gain)) return false;
    // Solves sample * gain + offset for each end: [-1, 1] with gain 2 and offset 0 gives [-0.5,
    // 0.5].
    out.assign({(range[0] - offset) / gain, (range[1] - offset) / gain});
    return true;
}

multiscope_channel_style channel_style_from(const std::vector<double>& colors, const std::vector<double>& shown,
                                            const std::vector<double>& gain, const std::vector<double>& offset,
                                            const std::vector<double>& invert, std::size_t c) {
    static const std::vector<double> colors_default = default_channel_colors();
    static const std::vector<double> ones(8, 1.0);
    static const std::vector<double> zeros(8, 0.0);
    multiscope_channel_style s;
    s.color =
        host_color{channel_entry(colors, colors_default, c, 4, 0), channel_entry(colors, colors_default, c, 4, 1),
                   channel_entry(colors, colors_default, c, 4, 2), channel_entry(colors, colors_default, c, 4, 3)};
    s.shown = channel_entry(shown, ones, c) != 0.0;
    s.gain = channel_entry(gain, ones, c) * (channel_entry(invert, zeros, c) != 0.0 ? -1.0 : 1.0);
    s.offset = channel_entry(offset, zeros, c);
    return s;
}
