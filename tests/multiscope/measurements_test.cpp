// The measurements against signals whose figures are known.

#include "source/projects/norv.multiscope_tilde/scope_measurements.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// Builds sampled sines, a constant, NaNs and silence, and compares what measure_channel and
// correlation return with values worked out by hand. The sines come from one generator at one
// shared rate, which is also passed to measure_channel, so frequencies come back in hertz. A
// figure that cannot be had is expected to be empty, not zero.
constexpr double rate = 48000.0;

// Phase is in radians: pi turns the sine upside down, pi / 2 makes it a cosine.
std::vector<double> sine(double freq, double amp, double offset, std::size_t n, double phase = 0.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = offset + amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase);
    return x;
}

TEST(Measurements, ASineWithAnOffset) {
    struct sine_case {
        double freq, amp, offset;
    };
    for (const sine_case& c : std::vector<sine_case>{{100.0, 0.5, 0.2}, {1000.0, 0.8, 0.0}, {37.5, 0.1, -0.4}}) {
        SCOPED_TRACE(c.freq);
        // Whole periods, so the mean is the offset.
        const auto n = static_cast<std::size_t>(std::round(rate / c.freq * 6.0));
        // n is 2880, 288 and 7680 in turn, and each period is a multiple of four samples, so the
        // peaks fall on samples.
        const std::vector<double> x = sine(c.freq, c.amp, c.offset, n);
        const channel_measurement m = measure_channel(x.data(), x.size(), rate);
        // Stops the case before an empty figure is dereferenced below.
        ASSERT_TRUE(m.min && m.max && m.peak_to_peak && m.rms && m.dc && m.frequency);
        EXPECT_NEAR(*m.max, c.offset + c.amp, 1e-3);
        EXPECT_NEAR(*m.min, c.offset - c.amp, 1e-3);
        EXPECT_NEAR(*m.peak_to_peak, 2.0 * c.amp, 2e-3);
        EXPECT_NEAR(*m.dc, c.offset, 1e-6);
        // Offset and sine add as powers: for 0.2 and 0.5, sqrt(0.04 + 0.125) is about 0.406.
        EXPECT_NEAR(*m.rms, std::sqrt(c.offset * c.offset + c.amp * c.amp / 2.0), 1e-4);
        EXPECT_NEAR(*m.frequency, c.freq, c.freq * 1e-3);
    }
}

TEST(Measurements, NoFrequencyWithoutTwoPeriodsAndNothingWithoutNumbers) {
    const std::vector<double> flat(1000, 0.3);
    const channel_measurement still = measure_channel(flat.data(), flat.size(), rate);
    ASSERT_TRUE(still.dc);
    EXPECT_NEAR(*still.dc, 0.3, 1e-12);
    EXPECT_FALSE(still.frequency);

    // A period is 4800 samples here.
    const std::vector<double> part = sine(10.0, 1.0, 0.0, 4000); // under one period
    EXPECT_FALSE(measure_channel(part.data(), part.size(), rate).frequency);

    const std::vector<double> nans(100, NAN);
    const channel_measurement none = measure_channel(nans.data(), nans.size(), rate);
    EXPECT_FALSE(none.min || none.max || none.rms || none.dc || none.frequency);
}

TEST(Measurements, CorrelationOfTheSameOppositeAndQuadratureSignals) {
    const std::vector<double> a = sine(100.0, 0.5, 0.0, 4800);
    // A smaller amplitude must not lower the result: correlation is normalised.
    const std::vector<double> same = sine(100.0, 0.2, 0.0, 4800);
    const std::vector<double> opposite = sine(100.0, 0.5, 0.0, 4800, std::numbers::pi);
    const std::vector<double> quadrature = sine(100.0, 0.5, 0.0, 4800, std::numbers::pi / 2.0);
    EXPECT_NEAR(*correlation(a.data(), same.data(), a.size()), 1.0, 1e-9);
    EXPECT_NEAR(*correlation(a.data(), opposite.data(), a.size()), -1.0, 1e-9);
    // Over ten whole periods the products of sine and cosine cancel.
    EXPECT_NEAR(*correlation(a.data(), quadrature.data(), a.size()), 0.0, 1e-6);
    const std::vector<double> silence(4800, 0.0);
    // Silence has no energy to normalise by, so there is no value.
    EXPECT_FALSE(correlation(a.data(), silence.data(), a.size()));
}

} // namespace
