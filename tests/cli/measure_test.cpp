#include "zelk/cli/run/measure.h"
#include "zelk/cli/text/test_signal.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::cli {
namespace {

std::vector<double> render(const char* signal, double rate, int64_t frames) {
    signal_generator generator(parse_test_signal(signal), rate);
    std::vector<double> out(static_cast<size_t>(frames));
    generator.fill(out.data(), static_cast<int>(frames), 0);
    return out;
}

TEST(Measure, StatisticsOfKnownSamples) {
    std::vector<double> samples{1.0, -3.0, 2.0, 0.0};
    measurements m = measure_samples(samples, 44100);
    EXPECT_EQ(m.count, 4u);
    EXPECT_DOUBLE_EQ(*m.minimum, -3.0);
    EXPECT_DOUBLE_EQ(*m.maximum, 2.0);
    EXPECT_DOUBLE_EQ(*m.peak_to_peak, 5.0);
    EXPECT_DOUBLE_EQ(*m.mean, 0.0);
    EXPECT_DOUBLE_EQ(*m.rms, std::sqrt(14.0 / 4.0));
}

TEST(Measure, NothingToMeasureLeavesEveryValueEmpty) {
    measurements m = measure_samples({}, 44100);
    EXPECT_EQ(m.count, 0u);
    EXPECT_FALSE(m.minimum);
    EXPECT_FALSE(m.rms);
    EXPECT_FALSE(m.frequency_hz);
}

TEST(Measure, SineStatistics) {
    auto samples = render("sine:freq=441,amp=0.8,offset=0.1", 44100, 44100);
    measurements m = measure_samples(samples, 44100);
    EXPECT_NEAR(*m.mean, 0.1, 1e-9);
    EXPECT_NEAR(*m.rms, std::sqrt(0.8 * 0.8 / 2 + 0.01), 1e-6);
    EXPECT_NEAR(*m.peak_to_peak, 1.6, 1e-6);
}

TEST(Measure, FundamentalOfPeriodicShapes) {
    struct shape_case {
        const char* signal;
        double rate;
        int64_t frames;
        double expected_hz;
    };
    const shape_case cases[] = {
        {"sine:freq=440,amp=0.8", 44100, 44100, 440},
        {"sine:freq=1000.5", 48000, 4800, 1000.5},
        {"square:freq=100,amp=0.5,offset=0.5", 44100, 8820, 100},
        {"square:freq=60,duty=0.2", 44100, 44100, 60},
        {"saw:freq=50", 8000, 8000, 50},
        {"triangle:freq=3000", 44100, 2048, 3000},
        {"impulse:freq=200", 44100, 22050, 200},
        {"sine:freq=3", 44100, 44100, 3}, // three cycles in the window
    };
    for (const auto& c : cases) {
        auto samples = render(c.signal, c.rate, c.frames);
        auto hz = estimate_fundamental(samples, c.rate);
        ASSERT_TRUE(hz) << c.signal;
        EXPECT_NEAR(*hz, c.expected_hz, c.expected_hz * 0.002) << c.signal;
    }
}

// A clean tone is read to 0.05 % up to 0.45 times the rate, and above that either as closely
// or not at all; never at or above half the rate. A second's history at 44.1 kHz, as the
// scope shows by default.
TEST(Measure, ToneFrequencyAcrossTheBand) {
    const double tones[] = {20, 55, 440, 1000, 2500, 7777, 10000, 12345, 15000, 18000, 19845, 20000};
    for (double rate : {44100.0, 96000.0}) {
        for (double tone : tones) {
            std::string signal = "sine:freq=" + std::to_string(tone) + ",amp=0.7";
            auto samples = render(signal.c_str(), rate, 44100);
            auto hz = estimate_fundamental(samples, rate);
            SCOPED_TRACE(signal + " at " + std::to_string(rate));
            if (tone <= 0.45 * rate) {
                ASSERT_TRUE(hz);
            }
            if (hz) {
                EXPECT_NEAR(*hz, tone, tone * 0.0005);
                EXPECT_LT(*hz, rate / 2);
            }
        }
    }
}

// A clean tone to a few parts per million, whatever the count of samples: odd, a power of two
// or one past it (the spectrum's bins then lie a whole resolution apart), and more than the
// search looks at. Tones between two bins, near half the rate, and a few periods long, where
// the fit must tell the tone from its own image at the negative frequency.
TEST(Measure, CleanToneToPartsPerMillionAtAnyLength) {
    struct tone_case {
        double tone;
        double rate;
        int64_t frames;
    };
    const tone_case cases[] = {
        {440, 44100, 44101},  {1234.5, 48000, 65536}, {1234.5, 48000, 65537}, {997, 44100, 300000},
        {3000, 44100, 2047},  {7.5, 48000, 65536},    {19000, 44100, 44100},  {42000, 96000, 9999},
        {50.25, 8000, 16384}, {20000, 44100, 2048},   {2.5, 1000, 1000},      {4.3, 1000, 1000},
    };
    for (const auto& c : cases) {
        std::string signal = "sine:freq=" + std::to_string(c.tone) + ",amp=0.5,phase=57";
        auto samples = render(signal.c_str(), c.rate, c.frames);
        auto hz = estimate_fundamental(samples, c.rate);
        SCOPED_TRACE(signal + " at " + std::to_string(c.rate) + ", " + std::to_string(c.frames) + " samples");
        ASSERT_TRUE(hz);
        EXPECT_NEAR(*hz, c.tone, c.tone * 3e-6);
    }
}

TEST(Measure, NoFundamentalWhereNothingRepeats) {
    struct flat_case {
        const char* signal;
        int64_t frames;
    };
    const flat_case cases[] = {
        {"dc:offset=0.5", 4096},       {"sine:amp=0", 4096},
        {"noise:amp=1,seed=3", 44100}, {"sine:freq=5", 4410}, // half a cycle: less than two periods
        {"sine:freq=10", 4410},                               // one cycle
    };
    for (const auto& c : cases) {
        auto samples = render(c.signal, 44100, c.frames);
        EXPECT_FALSE(estimate_fundamental(samples, 44100)) << c.signal;
    }
}

} // namespace
} // namespace zelk::cli
