#pragma once
// "samples" is stored as a double; the capture length is that value truncated toward zero. The
// box width converts to whole columns the same way.

#include <cstdint>
#include <limits>

// The most "samples" every scope of the family stores: 2^27, about 50 minutes at 44.1 kHz and
// 1 GiB of doubles per capture buffer. The attribute clamps to it before the setter sizes
// anything: under overcommit a larger request is not refused by the allocator but taken page by
// page as the capture fills, until the kernel ends the host.
inline constexpr double most_samples = 134217728.0;

// Any thread. NaN and values below 1 give 0; values past the 64-bit range saturate, so the
// conversion is always defined (a plain cast of those is not).
inline std::uint64_t sample_count_from(double samples) noexcept {
    if (!(samples > 0.0)) return 0;
    if (samples >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(samples);
}
