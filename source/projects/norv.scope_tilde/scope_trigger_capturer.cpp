#include "scope_trigger_capturer.h"

#include <algorithm>
#include <new>

void ScopeTriggerCapturer::resize(std::uint64_t count) {
    if (count == first_buffer.size()) return;
    if (count > max_capture_length) throw std::bad_array_new_length();
    const auto n = static_cast<std::size_t>(count);
    // Both made first, so that an allocation failure cannot leave the buffers at different sizes;
    // the swaps after it do not allocate. Fresh vectors of exactly that length: resizing in place
    // would keep the longest buffers the box ever had, and growing would round up.
    const auto resized = [n](const std::vector<double>& from) {
        std::vector<double> to(n);
        std::copy_n(from.begin(), std::min(n, from.size()), to.begin());
        return to;
    };
    std::vector<double> first = resized(first_buffer);
    std::vector<double> second = resized(second_buffer);
    first_buffer.swap(first);
    second_buffer.swap(second);
}

void ScopeTriggerCapturer::process_run(const double* values, const double* trigger_values, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) process(values[i], trigger_values[i]);
}

double ScopeTriggerCapturer::get(std::int32_t index_to_read) const {
    return shown()[static_cast<std::size_t>(index_to_read)];
}
