#pragma once
// History strategy: a ring of the last N samples, so the display rolls with every sample.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cstdint>
#include <utility>
#include <vector>

class ScopeHistoryCapturer : public ScopeCapturer {
public:
    // Main thread. Starts empty (length 0) until the first resize.
    explicit ScopeHistoryCapturer(norv_scope_base* owner) noexcept : ScopeCapturer(owner) {}

    // Main thread. Kept samples stay at their storage places; new places hold 0.0.
    void resize(std::uint64_t count) override;
    // Main thread. Stores the value as the newest sample; the trigger value is ignored.
    void process(double value, double trigger_value) final;
    // Main thread. process for each pair, called directly.
    void process_run(const double* values, const double* trigger_values, std::uint64_t count) final;
    // Main thread.
    std::uint64_t size() const override { return buffer.size(); }
    // Main thread. The ring in storage order, not display order.
    const std::vector<double>& drawing_buffer() const override { return buffer; }
    // Main thread. Oldest of the last N samples first.
    double get(std::int32_t index) const override;
    // Main thread. The places after the newest sample, then those up to it.
    shown_runs shown_samples() const override;

protected:
    // Invariant: length == buffer.size(), and position is -1 (no sample yet) or in 0..length-1.
    std::vector<double> buffer; // ring storage of the last N samples
    std::int32_t position = -1; // ring index of the newest sample
    std::uint64_t length = 0;   // ring length N
};

// Inline so that process_run, which calls it for every sample, can take it into its loop.
inline void ScopeHistoryCapturer::process(double value, double /*trigger_value*/) {
    // A ring of length 0 (never sized, or its sizing failed) has nowhere to store the sample.
    if (length == 0) return;
    // position is -1 or below length, so next reaches length at most and wraps to 0. A branch,
    // not a select: predicted, it keeps the wrap off the path from one sample's position to the
    // next one's.
    std::int64_t next = std::int64_t{position} + 1;
    if (std::cmp_greater_equal(next, length)) [[unlikely]]
        next = 0;
    position = static_cast<std::int32_t>(next);
    buffer[static_cast<std::size_t>(next)] = value;
    owner->invalidate_waveform();
}
