#include "scope_history_capturer.h"

#include <new>
#include <utility>

#include "norv_scope_base.h"

void ScopeHistoryCapturer::resize(std::uint64_t count) {
    if (count == buffer.size()) return;
    if (count > max_capture_length) throw std::bad_array_new_length();
    buffer.resize(static_cast<std::size_t>(count));
    length = count;
    if (std::cmp_greater_equal(position, count)) {
        position = static_cast<std::int32_t>(static_cast<std::uint64_t>(position) % count);
    }
}

void ScopeHistoryCapturer::process(double value, double /*trigger_value*/) {
    // A ring of length 0 (never sized, or its sizing failed) has nowhere to store the sample.
    if (length == 0) return;
    std::int64_t next = std::int64_t{position} + 1;
    if (std::cmp_greater_equal(next, length)) next -= static_cast<std::int64_t>(length);
    position = static_cast<std::int32_t>(next);
    buffer[static_cast<std::size_t>(next)] = value;
    owner->invalidate_waveform();
}

double ScopeHistoryCapturer::get(std::int32_t index) const {
    // 64-bit sum: position + index + 1 can exceed the 32-bit range for long rings.
    const std::int64_t j = std::int64_t{position} + index + 1;
    if (std::cmp_less(j, length)) return buffer[static_cast<std::size_t>(j)];
    return buffer[static_cast<std::size_t>(j - static_cast<std::int64_t>(length))];
}
