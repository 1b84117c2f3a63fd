#pragma once
// What the measurements outlet reports of a shown capture: per channel its extremes, its RMS, its
// DC and its fundamental frequency, and the correlation of two channels. No host calls.

#include <cstddef>
#include <optional>

struct channel_measurement {
    // Over the samples that are numbers; all empty when there are none.
    std::optional<double> min, max, peak_to_peak, rms, dc;
    // From the mean-crossing upward edges; empty with fewer than two periods' edges.
    std::optional<double> frequency;
};

// `count` samples at `sample_rate` Hz.
channel_measurement measure_channel(const double* samples, std::size_t count, double sample_rate);

// The phase correlation of two signals, sum(a b) / sqrt(sum(a^2) sum(b^2)), from -1 (opposite) to
// 1 (the same); empty when either is silent or no pair is made of numbers.
std::optional<double> correlation(const double* a, const double* b, std::size_t count);
