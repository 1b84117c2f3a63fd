#pragma once
// Trigger strategy: waits for the trigger value to pass the threshold in the chosen direction,
// records the next N samples into a hidden buffer and shows them once the capture is complete.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cstdint>
#include <utility>
#include <vector>

class ScopeTriggerCapturer : public ScopeCapturer {
public:
    // Main thread. Starts armed, with empty buffers until the first resize.
    explicit ScopeTriggerCapturer(norv_scope_base* owner) noexcept : ScopeCapturer(owner) {}

    // Main thread. Resizes both buffers (kept samples stay, new places hold 0.0); the capture state
    // is unchanged. Either both buffers get the new size or, on allocation failure, neither does.
    void resize(std::uint64_t count) override;
    // Main thread. Once per sample: arm/fire, advance, record, complete.
    void process(double value, double trigger_value) final;
    // Main thread. process for each pair, called directly.
    void process_run(const double* values, const double* trigger_values, std::uint64_t count) final;
    // Main thread.
    std::uint64_t size() const override { return first_buffer.size(); }
    // Main thread.
    const std::vector<double>& drawing_buffer() const override { return shown(); }
    // Main thread.
    double get(std::int32_t index) const override;
    // Main thread. The shown buffer as one run.
    shown_runs shown_samples() const override { return {shown().data(), shown().size(), nullptr, 0}; }

protected:
    // Main thread. Level test of one trigger value against the owner's direction and threshold.
    bool trigger_condition(double trigger_value) const;

    const std::vector<double>& shown() const { return first_shown ? first_buffer : second_buffer; }
    std::vector<double>& hidden() { return first_shown ? second_buffer : first_buffer; }

    // Invariant: both buffers have the same size, the capture length; the shown one is never
    // written while it is shown.
    bool armed = true;                 // the next sample meeting the condition starts a capture
    std::vector<double> first_buffer;  // one capture buffer
    std::vector<double> second_buffer; // the other capture buffer
    bool first_shown = false;          // true: first_buffer shown, second_buffer written
    bool capturing = false;            // a capture was started and is not yet shown
    // Position of the last sample written by the current capture; -1 right after a trigger. It
    // keeps counting (and wraps) while no capture is under way, so later samples are not recorded.
    std::int32_t index = -1;
};

// Inline so that process_run, which calls them for every sample, can take them into its loop.
inline bool ScopeTriggerCapturer::trigger_condition(double trigger_value) const {
    const trigger_direction direction = owner->get_trigger_direction();
    const double threshold = owner->get_trigger_threshold();
    // Strict comparisons: a value equal to the threshold, or NaN, never meets the condition.
    if (direction == trigger_direction::up) return trigger_value > threshold;
    if (direction == trigger_direction::down) return trigger_value < threshold;
    return false;
}

inline void ScopeTriggerCapturer::process(double value, double trigger_value) {
    // Arming and firing: the level test becomes a crossing test through `armed`. Re-arming needs
    // a completed capture and a sample that does not meet the condition.
    // The index tests are unsigned: a negative index converts to far beyond any capture length.
    const bool met = trigger_condition(trigger_value);
    if (armed) {
        if (met) [[unlikely]] {
            owner->send_trigger_bang();
            index = -1;
            armed = false;
            capturing = true;
        }
    } else {
        // Unchanged (false) while the condition holds.
        armed = !met && static_cast<std::uint64_t>(std::int64_t{index}) >= first_buffer.size();
    }

    // Advancing: k in 64 bits, stored back as a wrapping signed 32-bit index.
    const std::int64_t k = std::int64_t{index} + 1;
    index = static_cast<std::int32_t>(k);

    // Both buffers have the capture length, so the size test need not wait for the choice.
    if (static_cast<std::uint64_t>(k) < first_buffer.size()) [[likely]] {
        hidden()[static_cast<std::size_t>(k)] = value;
    } else if (capturing) {
        // The hidden buffer is complete: show it.
        first_shown = !first_shown;
        capturing = false;
        owner->invalidate_waveform();
    }
}
