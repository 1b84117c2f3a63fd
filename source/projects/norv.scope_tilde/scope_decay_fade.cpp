/*
 * Fades a trail of pixels by elapsed time: clock ticks become nanoseconds, an elapsed time becomes
 * a 16.16 factor from 0 to 65536, and each trail byte is scaled by it in place but kept at least
 * as bright as the trace.
 */
#include "scope_decay_fade.h"

#include <cstddef>

std::int64_t monotonic_nanoseconds(std::int64_t counter, std::int64_t frequency) noexcept {
    constexpr std::int64_t ns_per_s = 1'000'000'000;
    // Whole seconds and the remainder are scaled separately, so a large counter is not multiplied
    // by a billion and overflowed; frequency must not be zero.
    return counter / frequency * ns_per_s + counter % frequency * ns_per_s / frequency;
}

std::int32_t decay_fade_factor(std::int64_t elapsed_ns, double decay_time_ms) noexcept {
    // Whole milliseconds only: 1,999,999 ns counts as 1.
    const double elapsed_ms = static_cast<double>(elapsed_ns / 1'000'000);
    float f = decay_time_ms != 0.0 ? static_cast<float>((decay_time_ms - elapsed_ms) / decay_time_ms) : 0.0f;
    // A NaN (an infinite trail) keeps the pixel whole rather than reaching the conversion below.
    if (!(f <= 1.0f)) f = 1.0f;
    if (f < 0.0f) f = 0.0f;
    // With 25 ms elapsed of 100, 0.75 becomes 49152.
    return static_cast<std::int32_t>(f * 65536.0f);
}

namespace {

inline unsigned char fade(unsigned char trace, unsigned char decay, std::uint32_t factor) {
    // At factor 32768, 200 becomes 100; 65536 leaves the byte unchanged.
    const auto faded = static_cast<unsigned char>((std::uint32_t{decay} * factor) >> 16);
    return faded > trace ? faded : trace;
}

}  // namespace

void fade_toward_trace(const unsigned char* trace, unsigned char* decay, std::int32_t width, std::int32_t height,
                       std::int32_t row_stride, std::int32_t pixel_stride, std::int32_t factor) noexcept {
    const auto k = static_cast<std::uint32_t>(factor);
    for (std::int32_t r = 0; r < height; ++r) {
        const unsigned char* src = trace + std::ptrdiff_t{r} * row_stride;
        unsigned char* dst = decay + std::ptrdiff_t{r} * row_stride;
        if (pixel_stride == 4) {
            // Packed rows: one run of bytes, which the compiler vectorises.
            const std::ptrdiff_t bytes = std::ptrdiff_t{width} * 4;
            for (std::ptrdiff_t c = 0; c < bytes; ++c) dst[c] = fade(src[c], dst[c], k);
        } else {
            // Bytes past each pixel's first four stay untouched.
            for (std::int32_t p = 0; p < width; ++p, src += pixel_stride, dst += pixel_stride)
                for (int c = 0; c < 4; ++c) dst[c] = fade(src[c], dst[c], k);
        }
    }
}
