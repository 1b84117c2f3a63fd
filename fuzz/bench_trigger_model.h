#pragma once
// A plain model of the bench trigger rules for the capturer fuzz targets: it keeps every sample of
// every channel and cuts each capture straight out of that history at the trigger sample, where
// the capturers work from rings of N.
#include "source/projects/norv.benchscope_tilde/bench_trigger.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The state changes, in order.
class state_log : public ScopeBenchListener {
public:
    std::vector<bench_trigger_state> states;
    void trigger_state_changed(bench_trigger_state state) override { states.push_back(state); }
};

// The rules written out once more, as plainly as possible, in absolute sample numbers.
struct bench_model {
    // Every frame so far: input[c][s] is channel c's sample s. The capture of each channel is cut
    // out of its own history at the same samples.
    std::vector<std::vector<double>> input = std::vector<std::vector<double>>(1);
    std::int64_t zero_before = 0; // samples before this one were dropped by a resize: 0
    std::int64_t n = 0;
    double position = 0.5;
    bench_trigger_mode mode = bench_trigger_mode::automatic;
    bench_trigger_settings settings;

    std::vector<std::vector<double>> shown = std::vector<std::vector<double>>(1); // per channel
    bool shown_triggered = false;
    std::int64_t shown_trigger_at = 0;

    bench_trigger_state state = bench_trigger_state::armed;
    std::vector<bench_trigger_state> states;
    long bangs = 0;
    long shows = 0; // captures shown, triggered or free-running

    std::int64_t rearm_at = 0;
    bool below = false;
    bool above = false;
    bool forced = false;
    bool arm_after = false;        // single mode: armed while a capture was filling
    bool stopped = false;          // single mode after its trigger, until armed
    std::int64_t pending = -1;     // sample of a trigger whose capture is not shown yet
    std::int64_t quiet_since = -1; // the last trigger, or the sample before the last start
    std::int64_t free_since = -1;  // where auto began to run free, while it does

    std::int64_t p() const {
        return std::min(static_cast<std::int64_t>(std::floor(position * static_cast<double>(n))), n - 1);
    }
    explicit bench_model(std::size_t channels = 1) : input(channels), shown(channels) {}

    std::int64_t now() const { return static_cast<std::int64_t>(input[0].size()); }
    double at(std::size_t channel, std::int64_t sample) const {
        return sample < zero_before || sample < 0 ? 0.0 : input[channel][static_cast<std::size_t>(sample)];
    }
    std::size_t shown_length() const { return shown[0].size(); }
    void set_state(bench_trigger_state s) {
        if (s == state) return;
        state = s;
        states.push_back(s);
    }
    void show(std::int64_t first, bool triggered, std::int64_t trigger_at) {
        for (std::size_t c = 0; c < shown.size(); ++c) {
            shown[c].resize(static_cast<std::size_t>(n));
            for (std::int64_t i = 0; i < n; ++i) shown[c][static_cast<std::size_t>(i)] = at(c, first + i);
        }
        shown_triggered = triggered;
        shown_trigger_at = trigger_at;
        ++shows;
    }
    void restart() {
        rearm_at = now();
        below = above = forced = arm_after = stopped = false;
        pending = -1;
        quiet_since = now() - 1;
        free_since = -1;
        set_state(bench_trigger_state::armed);
    }
    void resize(std::int64_t count) {
        count = std::max<std::int64_t>(count, 2);
        if (count == n) return;
        zero_before = std::max(zero_before, now() - std::min(n, count));
        n = count;
        // The shown capture keeps its own length until the next one; the first sizing shows zeros.
        if (shown[0].empty())
            for (auto& channel : shown) channel.assign(static_cast<std::size_t>(n), 0.0);
        restart();
    }
    // "arm", and "bang" in single mode: once the capture under way, if any, is shown.
    void arm() {
        if (mode != bench_trigger_mode::single) return;
        if (pending >= 0) {
            arm_after = true;
        } else {
            restart();
        }
    }

    // One frame: every channel's value, and `t`, what the trigger compares with its level.
    void process(const std::vector<double>& values, double t) {
        for (std::size_t c = 0; c < input.size(); ++c) input[c].push_back(values[c]);
        const std::int64_t s = now() - 1;
        const double h = settings.threshold;
        const bool up = settings.direction != bench_trigger_direction::down;
        const bool down = settings.direction != bench_trigger_direction::up;

        bool fire = false;
        // A force is dropped while a capture is still to be shown.
        const bool force = forced && pending < 0;
        forced = false;
        if (force) {
            fire = true;
        } else if (!stopped && s >= rearm_at) {
            if (state == bench_trigger_state::triggered) set_state(bench_trigger_state::armed);
            if ((up && below && t > h) || (down && above && t < h)) {
                fire = true;
            } else {
                if (up && t <= h - settings.hysteresis) below = true;
                if (down && t >= h + settings.hysteresis) above = true;
            }
        }
        if (fire) {
            const std::int64_t q = n - p();
            rearm_at = s + std::max(q, static_cast<std::int64_t>(settings.holdoff_samples));
            below = above = false;
            pending = s;
            quiet_since = s;
            free_since = -1;
            if (mode == bench_trigger_mode::single) stopped = true;
            set_state(bench_trigger_state::triggered);
            ++bangs;
        }
        // A trigger at k shows k - P to k + Q - 1 once k + Q - 1 has arrived.
        if (pending >= 0 && s == pending + (n - p()) - 1) {
            show(pending - p(), true, p());
            pending = -1;
            if (mode == bench_trigger_mode::single) {
                set_state(bench_trigger_state::stopped);
                if (arm_after) restart();
            }
        }
        if (mode == bench_trigger_mode::automatic && !fire) {
            const std::int64_t timeout = std::max(static_cast<std::int64_t>(settings.auto_timeout_samples), n);
            if (free_since < 0 && s - quiet_since >= timeout) free_since = s;
            if (free_since >= 0 && (s - free_since) % n == 0) {
                set_state(bench_trigger_state::automatic);
                show(s - n + 1, false, 0);
            }
        }
    }
};
