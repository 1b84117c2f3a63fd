// measure.h -- the read-out of `zelk render --measure`: what a scope prints beside its trace.
//
// Statistics are over the samples passed in (the shown samples, see capture_replay.h). Any
// thread. The frequency search keeps its work buffers per thread: searching as many samples as
// the last time (the live window's once a second) allocates nothing.
#pragma once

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
// The same but for the frequency, which stays empty: the levels cost a pass over the samples,
// the frequency several transforms and a search.
measurements measure_levels(std::span<const double> samples);

// The fundamental frequency. The autocorrelation of the mean-free samples says whether they
// repeat and roughly at what period; the exact frequency is that of the strongest component
// (the sinusoid fitted to the Hann-windowed samples that explains the most of them), divided
// by its harmonic number of that period when the spectrum holds the fundamental. A clean tone
// is read to a few parts per million at any frequency below half the rate. nullopt for
// silence, DC, noise, less than two whole periods, or when the two disagree. At most the last
// 2^18 samples are used.
std::optional<double> estimate_fundamental(std::span<const double> samples, double sample_rate);

} // namespace zelk::cli
