#include "zelk/cli/run/capture_replay.h"

#include "source/projects/norv.benchscope_tilde/bench_trigger.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "source/projects/norv.multiscope_tilde/scope_multi_capturer.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"

#include <algorithm>
#include <memory>
#include <new>

namespace zelk::cli {
namespace {

// The bench strategies tell their listener of state changes; the replay only counts what the
// owner is told.
class quiet_listener : public ScopeMultiListener {
public:
    void trigger_state_changed(bench_trigger_state) override {}
    void capture_shown() override {}
};

bench_trigger_settings bench_settings(const capture_settings& s, double rate) {
    bench_trigger_settings out;
    const bool external = s.kind == capture_kind::multi && s.source <= 0;
    out.threshold = external ? s.external_threshold : s.threshold;
    out.direction = static_cast<bench_trigger_direction>(std::clamp(s.direction, 0, 2));
    out.hysteresis = std::max(s.hysteresis, 0.0);
    out.holdoff_samples = bench_trigger_samples(s.holdoff_ms, rate);
    out.auto_timeout_samples = bench_trigger_samples(s.auto_timeout_ms, rate);
    return out;
}

// The scope, as far as its capturers ask it anything: the settings in force, handed to the
// capture core's host-free owner, which counts what the capturers report back.
class replay_scope {
public:
    replay_scope(const capture_settings& settings, int channels, double rate)
        : settings_(settings), channels_(static_cast<std::size_t>(std::max(channels, 1))), rate_(rate) {
        hand_settings_to_owner();
        start_capturer();
    }

    // A new capturer of the kind the settings ask for, as the drain makes one on a mode change.
    void start_capturer() {
        switch (settings_.kind) {
        case capture_kind::scope:
            if (settings_.mode == 1) {
                owner_.capturer = std::make_unique<ScopeTriggerCapturer>(&owner_);
            } else {
                owner_.capturer = std::make_unique<ScopeHistoryCapturer>(&owner_);
            }
            break;
        case capture_kind::bench:
            owner_.capturer = std::make_unique<ScopeBenchCapturer>(&owner_, &listener_);
            break;
        case capture_kind::multi:
            owner_.capturer = std::make_unique<ScopeMultiCapturer>(&owner_, &listener_, channels_);
            break;
        }
        fed_ = 0;
        owner_.bangs = 0;
        owner_.invalidations = 0;
        resize();
        hand_trigger_settings();
    }

    // New settings; norv.scope~'s capturer is replaced when the mode changed.
    void apply(const capture_settings& next) {
        const bool new_mode = settings_.kind == capture_kind::scope && (next.mode == 1) != (settings_.mode == 1);
        settings_ = next;
        hand_settings_to_owner();
        if (new_mode) {
            start_capturer();
        } else {
            resize();
            hand_trigger_settings();
        }
    }

    // signals[k]: channel k's values, then the trigger input's.
    void feed(const double* const* signals, std::uint64_t count) {
        if (settings_.kind == capture_kind::multi) {
            static_cast<ScopeMultiCapturer&>(*owner_.capturer).process_frames(signals, count);
        } else {
            owner_.capturer->process_run(signals[0], signals[1], count);
        }
        fed_ += count;
    }

    replay_result result() const {
        replay_result out;
        out.kind = settings_.kind;
        const ScopeCapturer& capturer = *owner_.capturer;
        if (settings_.kind != capture_kind::scope) {
            // The bench strategies ask for a repaint whenever they show a capture.
            out.mode = settings_.mode;
            out.triggers = owner_.bangs;
            out.captures = owner_.invalidations;
            if (out.captures > 0) {
                if (settings_.kind == capture_kind::multi) {
                    const auto& multi = static_cast<const ScopeMultiCapturer&>(capturer);
                    for (std::size_t c = 0; c < multi.channels(); ++c) out.channels.push_back(multi.shown_channel(c));
                } else {
                    out.channels.push_back(capturer.drawing_buffer());
                }
                out.shown = out.channels.front();
            }
            return out;
        }
        out.mode = settings_.mode == 1 ? 1 : 0;
        const std::uint64_t size = capturer.size();
        if (out.mode == 1) {
            // The trigger capturer asks for a repaint when a capture completes (the history one
            // with every sample, which the feed counts itself).
            out.triggers = owner_.bangs;
            out.captures = owner_.invalidations;
            if (out.captures > 0) out.shown = capturer.drawing_buffer();
        } else {
            // The places of a ring not yet full hold no sample: leave them out.
            const std::uint64_t written = std::min(size, fed_);
            for (std::uint64_t index = size - written; index < size; ++index) {
                out.shown.push_back(capturer.get(static_cast<std::int32_t>(index)));
            }
        }
        out.channels.push_back(out.shown);
        return out;
    }

private:
    void hand_settings_to_owner() {
        owner_.direction = static_cast<trigger_direction>(settings_.direction);
        owner_.threshold = settings_.threshold;
        owner_.sample_count = sample_count_from(settings_.samples);
        owner_.mode = settings_.mode == 1 ? scope_mode::trigger : scope_mode::history;
        owner_.active = settings_.active;
    }

    // What the bench boxes hand their capturers before each drain.
    void hand_trigger_settings() {
        const auto mode = static_cast<bench_trigger_mode>(std::clamp(settings_.mode, 0, 2));
        if (settings_.kind == capture_kind::bench) {
            auto& bench = static_cast<ScopeBenchCapturer&>(*owner_.capturer);
            bench.set_trigger(bench_settings(settings_, rate_));
            bench.set_mode(mode);
            bench.set_position(settings_.position);
        } else if (settings_.kind == capture_kind::multi) {
            auto& multi = static_cast<ScopeMultiCapturer&>(*owner_.capturer);
            multi.set_trigger(bench_settings(settings_, rate_));
            multi_trigger_source where;
            where.signal = settings_.source <= 0
                               ? channels_
                               : std::min<std::size_t>(static_cast<std::size_t>(settings_.source), channels_) - 1;
            where.coupling = settings_.coupling == 1 ? trigger_coupling::ac : trigger_coupling::dc;
            where.ac_rate = multi_trigger_ac_rate(rate_);
            multi.set_source(where);
            multi.set_mode(mode);
            multi.set_position(settings_.position);
        }
    }

    void resize() {
        try {
            owner_.capturer->resize(owner_.sample_count);
        } catch (const std::bad_alloc&) {
            // The scope refuses such a length and keeps the capturer as it was.
        }
    }

    capture_settings settings_;
    std::size_t channels_;
    double rate_;
    quiet_listener listener_;
    plain_scope_owner owner_;
    std::uint64_t fed_ = 0; // samples the current capturer took
};

} // namespace

replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames, int channels,
                             double sample_rate, const std::function<double(int, int64_t)>& sample) {
    channels = std::clamp(channels, 1, static_cast<int>(multi_channel_signals_most) - 1);
    replay_scope scope(changes.empty() ? capture_settings{} : changes.front().settings, channels, sample_rate);
    constexpr int64_t run = 4096;
    std::vector<std::vector<double>> runs(static_cast<size_t>(channels) + 1, std::vector<double>(run));
    std::vector<const double*> signals;
    for (const auto& r : runs) signals.push_back(r.data());
    int64_t consumed = 0; // frames handed to a capturer, or given up as too old a backlog
    for (size_t i = 0; i < std::max<size_t>(changes.size(), 1); ++i) {
        if (i > 0) scope.apply(changes[i].settings);
        const capture_settings& current = changes.empty() ? capture_settings{} : changes[i].settings;
        int64_t end = i + 1 < changes.size() ? std::min(changes[i + 1].frame, total_frames) : total_frames;
        if (!current.active) {
            // The queue keeps only the most recent frames of a long pause.
            consumed = std::max(consumed, end - static_cast<int64_t>(norv_scope_base::backlog_limit));
            continue;
        }
        while (consumed < end) {
            const int64_t n = std::min(run, end - consumed);
            for (int k = 0; k <= channels; ++k) {
                std::vector<double>& values = runs[static_cast<size_t>(k)];
                for (int64_t f = 0; f < n; ++f) values[static_cast<size_t>(f)] = sample(k, consumed + f);
            }
            scope.feed(signals.data(), static_cast<std::uint64_t>(n));
            consumed += n;
        }
    }
    return scope.result();
}

replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames,
                             const std::function<double(int64_t)>& value, const std::function<double(int64_t)>& trigger,
                             double sample_rate) {
    return replay_capture(changes, total_frames, 1, sample_rate,
                          [&](int k, int64_t frame) { return k == 0 ? value(frame) : trigger(frame); });
}

} // namespace zelk::cli
