#include "scope_trigger_capturer.h"

#include <new>
#include <utility>

#include "norv_scope_base.h"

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

bool ScopeTriggerCapturer::trigger_condition(double trigger_value) const {
    const int direction = owner->get_trigger_direction();
    const double threshold = owner->get_trigger_threshold();
    // Strict comparisons: a value equal to the threshold, or NaN, never meets the condition.
    if (direction == 0) return trigger_value > threshold;
    if (direction == 1) return trigger_value < threshold;
    return false;
}

void ScopeTriggerCapturer::process(double value, double trigger_value) {
    // Arming and firing: the level test becomes a crossing test through `armed`. Re-arming needs
    // a completed capture and a sample that does not meet the condition.
    const bool met = trigger_condition(trigger_value);
    if (armed) {
        if (met) {
            owner->send_trigger_bang();
            index = -1;
            armed = false;
            capturing = true;
        }
    } else if (!met) {
        armed = index < 0 || std::cmp_greater_equal(index, first_buffer.size());
    }

    // Advancing: k in 64 bits, stored back as a wrapping signed 32-bit index.
    const std::int64_t k = std::int64_t{index} + 1;
    index = static_cast<std::int32_t>(k);

    std::vector<double>& target = hidden();
    if (k >= 0 && std::cmp_less(k, target.size())) {
        target[static_cast<std::size_t>(k)] = value;
    } else if (capturing) {
        // The hidden buffer is complete: show it.
        first_shown = !first_shown;
        capturing = false;
        owner->invalidate_waveform();
    }
}

double ScopeTriggerCapturer::get(std::int32_t index_to_read) const {
    return shown()[static_cast<std::size_t>(index_to_read)];
}
