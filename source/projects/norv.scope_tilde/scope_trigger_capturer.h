#pragma once
// Trigger strategy: waits for the trigger value to pass the threshold in the chosen direction,
// records the next N samples into a hidden buffer and shows them once the capture is complete.

#include <cstdint>
#include <vector>

#include "scope_capturer.h"

class ScopeTriggerCapturer : public ScopeCapturer {
public:
    // Main thread. Starts armed, with empty buffers until the first resize.
    explicit ScopeTriggerCapturer(norv_scope_base* owner) noexcept : ScopeCapturer(owner) {}

    // Main thread. Resizes both buffers (kept samples stay, new places hold 0.0); the capture state
    // is unchanged. Either both buffers get the new size or, on allocation failure, neither does.
    void resize(std::uint64_t count) override;
    // Main thread. Once per sample: arm/fire, advance, record, complete.
    void process(double value, double trigger_value) override;
    // Main thread.
    std::uint64_t size() const override { return first_buffer.size(); }
    // Main thread.
    const std::vector<double>& drawing_buffer() const override { return shown(); }
    // Main thread.
    double get(std::int32_t index) const override;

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
