#pragma once
// "samples" is stored as a double; the capture length is that value truncated toward zero. The
// box width converts to whole columns the same way.

#include <cstdint>
#include <limits>

// Any thread. NaN and values below 1 give 0; values past the 64-bit range saturate, so the
// conversion is always defined (a plain cast of those is not).
inline std::uint64_t sample_count_from(double samples) noexcept {
    if (!(samples > 0.0)) return 0;
    if (samples >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(samples);
}
