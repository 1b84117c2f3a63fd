// The trail's fixed-point fade: factor from elapsed time, per-byte fade and the clock conversion.

#include "source/projects/norv.scope_tilde/drawing/scope_decay_fade.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t ms = 1'000'000; // nanoseconds

struct factor_case {
    std::int64_t elapsed_ns;
    double decay_time_ms;
    std::int32_t factor;
};

TEST(DecayFadeFactor, FollowsTheTimeSinceTheLastFade) {
    const factor_case cases[] = {
        {40 * ms, 100.0, 39321},           // 0.6 of the brightness kept
        {40 * ms + 999'999, 100.0, 39321}, // whole milliseconds only
        {0, 100.0, 65536},                 // under a millisecond: no fade
        {999'999, 100.0, 65536},
        {100 * ms, 100.0, 0},                                      // a whole trail's time: gone
        {250 * ms, 100.0, 0},                                      // clamped, not negative
        {-40 * ms, 100.0, 65536},                                  // clamped to whole
        {50 * ms, 0.0, 0},                                         // no trail
        {50 * ms, std::numeric_limits<double>::infinity(), 65536}, // an endless trail keeps all
        {INT64_MAX, 100.0, 0},                                     // the first fade, against a start of 0
    };
    for (const factor_case& c : cases)
        EXPECT_EQ(decay_fade_factor(c.elapsed_ns, c.decay_time_ms), c.factor)
            << c.elapsed_ns << " ns, " << c.decay_time_ms << " ms";
}

TEST(DecayFade, KeepsTheBrighterOfFadedTrailAndTrace) {
    // Two pixels of four channels in one packed row: a fading trail over an empty trace, and a
    // trace pixel brighter than the faded trail in some channels.
    std::array<unsigned char, 8> trace{0, 0, 0, 0, 200, 10, 152, 153};
    std::array<unsigned char, 8> decay{255, 152, 91, 1, 255, 255, 255, 255};
    fade_toward_trace({trace.data(), 8, 4}, {decay.data(), 8, 4}, 2, 1, 39321);
    EXPECT_EQ(decay, (std::array<unsigned char, 8>{152, 91, 54, 0, 200, 152, 152, 153}));
}

TEST(DecayFade, FollowsTheStridesItIsGiven) {
    // 2 x 2 pixels with a row stride of 24 and a pixel stride of 8: bytes between pixels and at
    // the end of the rows are not pixels and stay as they are.
    std::vector<unsigned char> trace(48, 0);
    std::vector<unsigned char> decay(48, 77);
    const int pixels[] = {0, 8, 24, 32};
    for (int p : pixels)
        for (int c = 0; c < 4; ++c) decay[p + c] = 255;
    fade_toward_trace({trace.data(), 24, 8}, {decay.data(), 24, 8}, 2, 2, 32768);
    for (int i = 0; i < 48; ++i) {
        const bool in_pixel = (i % 24 < 16) && (i % 8 < 4);
        EXPECT_EQ(decay[i], in_pixel ? 127 : 77) << i;
    }
}

TEST(DecayFade, ReadsEachBlockWithItsOwnStrides) {
    // A trace of exactly 2 x 2 packed pixels beside a wider decay block, as when the waveform
    // layer kept a smaller size: reading the trace with the decay block's strides would run past
    // its end (and AddressSanitizer would say so).
    std::vector<unsigned char> trace{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    for (const int decay_pixel_stride : {4, 8}) {
        SCOPED_TRACE(decay_pixel_stride);
        const int decay_row_stride = 40;
        std::vector<unsigned char> decay(2 * decay_row_stride, 0);
        fade_toward_trace({trace.data(), 8, 4}, {decay.data(), decay_row_stride, decay_pixel_stride}, 2, 2, 0);
        std::vector<unsigned char> expected(decay.size(), 0);
        for (int r = 0; r < 2; ++r)
            for (int p = 0; p < 2; ++p)
                for (int c = 0; c < 4; ++c)
                    expected[static_cast<size_t>(r * decay_row_stride + p * decay_pixel_stride + c)] =
                        trace[static_cast<size_t>(r * 8 + p * 4 + c)];
        EXPECT_EQ(decay, expected);
    }
}

TEST(DecayFade, WideRowsFollowTheSameRuleAsNarrowOnes) {
    // Rows long enough for the sixteen-byte steps, with a tail, against the rule byte by byte.
    for (std::int32_t width : {1, 3, 4, 5, 9, 184}) {
        for (std::int32_t factor : {0, 1, 255, 39321, 65535, 65536}) {
            const std::int32_t stride = width * 4 + 8;
            std::vector<unsigned char> trace(static_cast<size_t>(stride) * 2);
            std::vector<unsigned char> decay(trace.size());
            for (size_t i = 0; i < trace.size(); ++i) {
                trace[i] = static_cast<unsigned char>(i * 37 % 256);
                decay[i] = static_cast<unsigned char>(255 - i * 11 % 256);
            }
            std::vector<unsigned char> expected = decay;
            for (int r = 0; r < 2; ++r)
                for (int b = 0; b < width * 4; ++b) {
                    const size_t i = static_cast<size_t>(r * stride + b);
                    const int faded = decay[i] * factor >> 16;
                    expected[i] = static_cast<unsigned char>(faded > trace[i] ? faded : trace[i]);
                }
            fade_toward_trace({trace.data(), stride, 4}, {decay.data(), stride, 4}, width, 2, factor);
            ASSERT_EQ(decay, expected) << "width " << width << ", factor " << factor;
        }
    }
}

TEST(DecayFade, FullFactorKeepsEverything) {
    std::array<unsigned char, 4> trace{1, 2, 3, 4};
    std::array<unsigned char, 4> decay{255, 128, 0, 4};
    fade_toward_trace({trace.data(), 4, 4}, {decay.data(), 4, 4}, 1, 1, 65536);
    EXPECT_EQ(decay, (std::array<unsigned char, 4>{255, 128, 3, 4}));
}

TEST(MonotonicNanoseconds, ConvertsWithoutOverflow) {
    EXPECT_EQ(monotonic_nanoseconds(0, 1'000'000'000), 0);
    EXPECT_EQ(monotonic_nanoseconds(1'234'567'891, 1'000'000'000), 1'234'567'891);
    EXPECT_EQ(monotonic_nanoseconds(3, 2), 1'500'000'000);
    EXPECT_EQ(monotonic_nanoseconds(10'000'001, 10'000'000), 1'000'000'100);
    // A counter of 24 MHz after a year of uptime.
    const std::int64_t year_ticks = 24'000'000LL * 3600 * 24 * 365;
    EXPECT_EQ(monotonic_nanoseconds(year_ticks + 3, 24'000'000), 1'000'000'000LL * 3600 * 24 * 365 + 125);
}

} // namespace
