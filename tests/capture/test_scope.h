#pragma once
// A scope owner without a host: settings are plain members, reactions are counted.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TestScope : public norv_scope_base {
public:
    trigger_direction direction = trigger_direction::up;
    double threshold = 0.0;
    std::vector<double> range{-1.0, 1.0};
    double box_width = 184.0;
    std::uint64_t sample_count = 0;
    scope_mode mode = scope_mode::history;
    bool active = true;

    int bangs = 0;
    int invalidations = 0;
    // What the patch does with a bang, on the same thread, before the bang returns.
    std::function<void()> on_bang;

    void send_trigger_bang() override {
        ++bangs;
        if (on_bang) on_bang();
    }
    trigger_direction get_trigger_direction() override { return direction; }
    double get_trigger_threshold() override { return threshold; }
    std::vector<double> get_range() override { return range; }
    double get_box_width() override { return box_width; }
    std::uint64_t get_sample_count() override { return sample_count; }
    scope_mode get_mode() override { return mode; }
    bool get_active() override { return active; }
    void invalidate_waveform() override { ++invalidations; }

    using norv_scope_base::capturer;
    using norv_scope_base::columns;
    using norv_scope_base::feed_queued_pairs;
    using norv_scope_base::trigger_fifo;
    using norv_scope_base::value_fifo;
};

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
