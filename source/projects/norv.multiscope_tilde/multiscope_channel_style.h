#pragma once
// How one channel of norv.multiscope~ is drawn, read from its list attributes: its colour, whether
// it is shown, and the gain and offset (and inversion) its samples take before "range" maps them
// onto the box. No host calls but the colour type.

#include "host/host.h"

#include <cstddef>
#include <vector>

struct multiscope_channel_style {
    host_color color{1.0, 1.0, 1.0, 1.0};
    bool shown = true;
    double gain = 1.0; // inversion included
    double offset = 0.0;

    // The drawn value of a sample.
    double apply(double sample) const noexcept { return sample * gain + offset; }
    // The range of raw samples that maps onto "range" [lo, hi]; reversed for a negative gain.
    // A gain of 0 draws every sample at the offset, which no raw range gives: empty then.
    bool raw_range(const std::vector<double>& range, std::vector<double>& out) const;
};

// Eight colours that tell the channels apart on the dark default background: yellow, cyan,
// magenta, green, orange, blue, red, grey (as a bench scope's channel colours), four values each.
std::vector<double> default_channel_colors();

// Channel c's entry of a list attribute that has one entry (`width` values) per channel; the
// default's when the list is too short.
double channel_entry(const std::vector<double>& list, const std::vector<double>& fallback, std::size_t c,
                     std::size_t width = 1, std::size_t part = 0);

// Channel c's style from the lists.
multiscope_channel_style channel_style_from(const std::vector<double>& colors, const std::vector<double>& shown,
                                            const std::vector<double>& gain, const std::vector<double>& offset,
                                            const std::vector<double>& invert, std::size_t c);
