#pragma once
// The decay trail's arithmetic: the fixed-point fade factor, the per-pixel fade and the clock
// conversion. No host calls, so it is usable and testable on its own.

#include <cstdint>

// Any thread. The monotonic counter in nanoseconds, split so the product cannot overflow for
// any counter value when the frequency is at most 9.2 GHz.
std::int64_t monotonic_nanoseconds(std::int64_t counter, std::int64_t frequency) noexcept;

// Any thread. The share of an unrefreshed pixel kept after `elapsed_ns` with a trail of
// `decay_time_ms`, as a 16-bit fraction: 0 (gone) to 65536 (kept whole). Elapsed time counts in
// whole milliseconds.
std::int32_t decay_fade_factor(std::int64_t elapsed_ns, double decay_time_ms) noexcept;

// A locked block of pixels of four bytes each, and its layout.
struct pixel_block {
    unsigned char* pixels = nullptr;
    std::int32_t row_stride = 0;   // bytes from one row to the next
    std::int32_t pixel_stride = 0; // bytes from one pixel to the next
};

// Any thread. Fades every channel byte of the first `width` x `height` pixels of `decay` by
// `factor` and raises it to the same byte of `trace` where that is brighter. Each block has its
// own strides and holds at least that many pixels; only `decay` is written.
void fade_toward_trace(const pixel_block& trace, const pixel_block& decay, std::int32_t width, std::int32_t height,
                       std::int32_t factor) noexcept;
