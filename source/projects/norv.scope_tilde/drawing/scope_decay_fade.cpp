/*
 * Computes how much of a trail survives a given time and applies that share to a block of pixels.
 * decay_fade_factor yields a 16.16 fixed-point factor, which fade_toward_trace applies row by row,
 * through fade_run when pixels are contiguous and byte by byte otherwise. Both paths give the same
 * bytes, and no state is kept between calls.
 */
#include "source/projects/norv.scope_tilde/drawing/scope_decay_fade.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::int64_t monotonic_nanoseconds(std::int64_t counter, std::int64_t frequency) noexcept {
    constexpr std::int64_t ns_per_s = 1'000'000'000;
    // Whole seconds and the remainder are converted apart: counter 25 at frequency 10 gives 2 s
    // plus 5 * 1e9 / 10, so 2.5e9. The frequency must not be zero.
    return counter / frequency * ns_per_s + counter % frequency * ns_per_s / frequency;
}

std::int32_t decay_fade_factor(std::int64_t elapsed_ns, double decay_time_ms) noexcept {
    const double elapsed_ms = static_cast<double>(elapsed_ns / 1'000'000);
    // With a 100 ms trail, 25 ms elapsed gives 0.75, returned as 49152; a zero trail keeps
    // nothing.
    float f = decay_time_ms != 0.0 ? static_cast<float>((decay_time_ms - elapsed_ms) / decay_time_ms) : 0.0f;
    // A NaN (an infinite trail) keeps the pixel whole rather than reaching the conversion below.
    if (!(f <= 1.0f)) f = 1.0f;
    if (f < 0.0f) f = 0.0f;
    return static_cast<std::int32_t>(f * 65536.0f);
}

namespace {

inline unsigned char fade(unsigned char trace, unsigned char decay, std::uint32_t factor) {
    // The shift rounds down, so any factor below 65536 lowers a non-zero byte by at least one and
    // trails do reach black.
    const auto faded = static_cast<unsigned char>((std::uint32_t{decay} * factor) >> 16);
    return faded > trace ? faded : trace;
}

// One packed row, sixteen bytes per step with SSE2. Below 65536 the factor fits 16 bits, and the
// upper half of the 16-bit product of byte and factor is exactly (byte * factor) >> 16; at 65536
// (no time passed) the trail is kept whole.
void fade_run(const unsigned char* trace, unsigned char* decay, std::ptrdiff_t bytes, std::uint32_t factor) {
    std::ptrdiff_t c = 0;
#if defined(__SSE2__)
    const auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    if (factor < 65536) {
        // Factors above 32767 turn negative as short, but the unsigned multiply reads the same
        // bits back.
        const __m128i k = _mm_set1_epi16(static_cast<short>(factor));
        const __m128i zero = _mm_setzero_si128();
        for (; c + 16 <= bytes; c += 16) {
            const __m128i d = load(decay + c);
            const __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), k);
            const __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), k);
            const __m128i faded = _mm_packus_epi16(low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(decay + c), _mm_max_epu8(faded, load(trace + c)));
        }
    } else {
        for (; c + 16 <= bytes; c += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(decay + c), _mm_max_epu8(load(decay + c), load(trace + c)));
    }
#endif
    // Finishes the last bytes of a row, or the whole row without SSE2.
    for (; c < bytes; ++c) decay[c] = fade(trace[c], decay[c], factor);
}

} // namespace

void fade_toward_trace(const pixel_block& trace, const pixel_block& decay, std::int32_t width, std::int32_t height,
                       std::int32_t factor) noexcept {
    const auto k = static_cast<std::uint32_t>(factor);
    const bool packed = trace.pixel_stride == 4 && decay.pixel_stride == 4;
    for (std::int32_t r = 0; r < height; ++r) {
        // Widened before multiplying so that large row offsets do not overflow 32 bits.
        const unsigned char* src = trace.pixels + std::ptrdiff_t{r} * trace.row_stride;
        unsigned char* dst = decay.pixels + std::ptrdiff_t{r} * decay.row_stride;
        if (packed) {
            fade_run(src, dst, std::ptrdiff_t{width} * 4, k);
        } else {
            for (std::int32_t p = 0; p < width; ++p, src += trace.pixel_stride, dst += decay.pixel_stride)
                for (int c = 0; c < 4; ++c) dst[c] = fade(src[c], dst[c], k);
        }
    }
}
