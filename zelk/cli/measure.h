// measure.h -- the read-out of `zelk render --measure`: what a scope prints beside its trace.
//
// Statistics are over the samples passed in (the shown samples, see capture_replay.h). Any
// thread; allocates.
#ifndef ZELK_CLI_MEASURE_H
#define ZELK_CLI_MEASURE_H

#include <cstddef>
#include <optional>
#include <span>

namespace zelk::cli {

struct measurements {
    size_t count = 0; // samples measured; 0 leaves everything else empty
    std::optional<double> minimum, maximum, peak_to_peak, rms, mean;
    std::optional<double> frequency_hz; // the fundamental, when the samples have one
};

measurements measure_samples(std::span<const double> samples, double sample_rate);

// The fundamental frequency from the autocorrelation of the mean-free samples: the first
// strong peak after the autocorrelation first goes negative, refined by a parabola through
// the peak, then by the interpolated upward mean crossings when there is exactly one per
// period. nullopt for silence, DC, noise, or less than two whole periods. At most the last
// 2^18 samples are used.
std::optional<double> estimate_fundamental(std::span<const double> samples, double sample_rate);

} // namespace zelk::cli

#endif // ZELK_CLI_MEASURE_H
