#pragma once
// A scope without a host, for the tests, fuzzers and benchmarks of the capture core and for
// zelk's replay of a capture: the settings are plain fields, the reactions are counted. It owns a
// real transport, and opens up what a scope keeps to itself (the capturer, the columns, the
// FIFOs, the feeding half of the drain) to code that drives the capturers directly.
// Main thread: like the scope it stands for; the push side stays the audio thread's.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"

#include <cstdint>
#include <functional>
#include <vector>

class plain_scope_owner : public norv_scope_base {
public:
    // The settings the capturers and the drain read, as the attributes of a scope would give them.
    trigger_direction direction = trigger_direction::up;
    double threshold = 0.0;
    std::vector<double> range{-1.0, 1.0};
    double box_width = 184.0;
    std::uint64_t sample_count = 0;
    scope_mode mode = scope_mode::history;
    bool active = true;

    // What the capturers reported.
    long bangs = 0;
    long invalidations = 0;
    // What the patch does with a bang, on the same thread, before the bang returns; may be empty.
    std::function<void()> on_bang;

    void send_trigger_bang() override;
    trigger_direction get_trigger_direction() override;
    double get_trigger_threshold() override;
    std::vector<double> get_range() override;
    double get_box_width() override;
    std::uint64_t get_sample_count() override;
    scope_mode get_mode() override;
    bool get_active() override;
    void invalidate_waveform() override;

    using norv_scope_base::capturer;
    using norv_scope_base::columns;
    using norv_scope_base::feed_queued_pairs;
    using norv_scope_base::trigger_fifo;
    using norv_scope_base::value_fifo;
};
