#include "scope_history_capturer.h"

#include <algorithm>
#include <new>
#include <utility>

void ScopeHistoryCapturer::resize(std::uint64_t count) {
    if (count == buffer.size()) return;
    if (count > max_capture_length) throw std::bad_array_new_length();
    // A fresh vector of exactly that length: resizing in place would keep the longest ring the
    // box ever had (the default's 44100 samples under a short "samples"), and growing would round
    // up. Kept samples are copied to the same places, as resize keeps them.
    const auto n = static_cast<std::size_t>(count);
    std::vector<double> next(n);
    std::copy_n(buffer.begin(), std::min(n, buffer.size()), next.begin());
    buffer.swap(next);
    length = count;
    if (count == 0) {
        position = -1; // an emptied ring starts over; there is no place to wrap into
    } else if (std::cmp_greater_equal(position, count)) {
        position = static_cast<std::int32_t>(static_cast<std::uint64_t>(position) % count);
    }
}

void ScopeHistoryCapturer::process_run(const double* values, const double* trigger_values, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) process(values[i], trigger_values[i]);
}

shown_runs ScopeHistoryCapturer::shown_samples() const {
    // position + 1 is 0 before the first sample and at most length: the ring then starts at 0.
    const auto split = static_cast<std::size_t>(std::int64_t{position} + 1);
    return {buffer.data() + split, buffer.size() - split, buffer.data(), split};
}

double ScopeHistoryCapturer::get(std::int32_t index) const {
    // 64-bit sum: position + index + 1 can exceed the 32-bit range for long rings.
    const std::int64_t j = std::int64_t{position} + index + 1;
    if (std::cmp_less(j, length)) return buffer[static_cast<std::size_t>(j)];
    return buffer[static_cast<std::size_t>(j - static_cast<std::int64_t>(length))];
}
