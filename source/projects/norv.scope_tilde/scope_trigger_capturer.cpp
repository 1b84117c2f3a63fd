#include "scope_trigger_capturer.h"

#include <new>

void ScopeTriggerCapturer::resize(std::uint64_t count) {
    if (count == first_buffer.size()) return;
    if (count > max_capture_length) throw std::bad_array_new_length();
    const auto n = static_cast<std::size_t>(count);
    // Reserve both first, so that an allocation failure cannot leave the buffers at different
    // sizes; the resizes after it do not allocate.
    first_buffer.reserve(n);
    second_buffer.reserve(n);
    first_buffer.resize(n);
    second_buffer.resize(n);
}

void ScopeTriggerCapturer::process_run(const double* values, const double* trigger_values, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) process(values[i], trigger_values[i]);
}

double ScopeTriggerCapturer::get(std::int32_t index_to_read) const {
    return shown()[static_cast<std::size_t>(index_to_read)];
}
