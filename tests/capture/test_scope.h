#pragma once
// What the capture tests share: the owner they drive the capture core with, a capturer that
// records what it is fed, and the trigger values of the transport tests.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The capture core's own host-free owner: plain settings, counted reactions, open internals.
using TestScope = plain_scope_owner;

// A capturer that records every pair it is fed. It is of neither strategy's class, so drain would
// replace it: tests that record feed it with feed_queued_pairs, as a scope that keeps a strategy
// of its own does. It overrides only process, so the feeding reaches it through the default
// process_run.
class RecordingCapturer : public ScopeCapturer {
public:
    explicit RecordingCapturer(norv_scope_base* owner) : ScopeCapturer(owner) {}
    void resize(std::uint64_t count) override { buffer.resize(static_cast<std::size_t>(count)); }
    void process(double value, double trigger_value) override { pairs.emplace_back(value, trigger_value); }
    std::uint64_t size() const override { return buffer.size(); }
    const std::vector<double>& drawing_buffer() const override { return buffer; }
    double get(std::int32_t index) const override { return buffer[static_cast<std::size_t>(index)]; }

    std::vector<std::pair<double, double>> pairs;
    std::vector<double> buffer;
};

// Installs a RecordingCapturer into `scope` and returns it (owned by the scope).
inline RecordingCapturer& record_pairs(TestScope& scope) {
    auto recorder = std::make_unique<RecordingCapturer>(&scope);
    RecordingCapturer& ref = *recorder;
    scope.capturer = std::move(recorder);
    return ref;
}

// The trigger value pushed with frame i in the transport tests: distinct from the value i.
inline double trigger_of(std::uint64_t i) { return -static_cast<double>(i) - 0.5; }
