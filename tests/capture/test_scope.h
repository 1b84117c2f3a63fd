#pragma once
// A scope owner without a host: settings are plain members, reactions are counted.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"

class TestScope : public norv_scope_base {
public:
    int direction = 0;
    double threshold = 0.0;
    std::vector<double> range{-1.0, 1.0};
    double box_width = 184.0;
    std::uint64_t sample_count = 0;
    int mode = 0;
    bool active = true;

    int bangs = 0;
    int invalidations = 0;

    void send_trigger_bang() override { ++bangs; }
    int get_trigger_direction() override { return direction; }
    double get_trigger_threshold() override { return threshold; }
    std::vector<double> get_range() override { return range; }
    double get_box_width() override { return box_width; }
    std::uint64_t get_sample_count() override { return sample_count; }
    int get_mode() override { return mode; }
    bool get_active() override { return active; }
    void invalidate_waveform() override { ++invalidations; }

    using norv_scope_base::capturer;
    using norv_scope_base::columns;
    using norv_scope_base::trigger_fifo;
    using norv_scope_base::value_fifo;
};

// A history capturer (so the drain keeps it in history mode) that records every pair it is fed.
class RecordingCapturer : public ScopeHistoryCapturer {
public:
    using ScopeHistoryCapturer::ScopeHistoryCapturer;
    void process(double value, double trigger_value) override { pairs.emplace_back(value, trigger_value); }
    std::vector<std::pair<double, double>> pairs;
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
