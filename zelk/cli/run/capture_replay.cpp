#include "zelk/cli/run/capture_replay.h"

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

// The scope, as far as its capturers ask it anything: the settings in force, handed to the
// capture core's host-free owner, which counts what the capturers report back.
class replay_scope {
public:
    explicit replay_scope(const capture_settings& settings) : settings_(settings) {
        hand_settings_to_owner();
        start_capturer();
    }

    // A new capturer of the kind the settings ask for, as the drain makes one on a mode change.
    void start_capturer() {
        const bool trigger = settings_.mode == 1;
        if (trigger) {
            owner_.capturer = std::make_unique<ScopeTriggerCapturer>(&owner_);
        } else {
            owner_.capturer = std::make_unique<ScopeHistoryCapturer>(&owner_);
        }
        fed_ = 0;
        owner_.bangs = 0;
        owner_.invalidations = 0;
        resize();
    }

    // New settings; the capturer is replaced when the mode changed.
    void apply(const capture_settings& next) {
        const bool new_mode = (next.mode == 1) != (settings_.mode == 1);
        settings_ = next;
        hand_settings_to_owner();
        if (new_mode) {
            start_capturer();
        } else {
            resize();
        }
    }

    void feed(const double* values, const double* triggers, std::uint64_t count) {
        owner_.capturer->process_run(values, triggers, count);
        fed_ += count;
    }

    replay_result result() const {
        replay_result out;
        out.mode = settings_.mode == 1 ? 1 : 0;
        const ScopeCapturer& capturer = *owner_.capturer;
        const std::uint64_t size = capturer.size();
        if (out.mode == 1) {
            // The trigger capturer asks for a repaint when a capture completes (the history one
            // with every sample, which the feed counts itself).
            out.triggers = owner_.bangs;
            out.captures = owner_.invalidations;
            if (out.captures > 0) out.shown = capturer.drawing_buffer();
            return out;
        }
        // The places of a ring not yet full hold no sample: leave them out.
        const std::uint64_t written = std::min(size, fed_);
        for (std::uint64_t index = size - written; index < size; ++index) {
            out.shown.push_back(capturer.get(static_cast<std::int32_t>(index)));
        }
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

    void resize() {
        try {
            owner_.capturer->resize(owner_.sample_count);
        } catch (const std::bad_alloc&) {
            // The scope refuses such a length and keeps the capturer as it was.
        }
    }

    capture_settings settings_;
    plain_scope_owner owner_;
    std::uint64_t fed_ = 0; // samples the current capturer took
};

} // namespace

replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames,
                             const std::function<double(int64_t)>& value,
                             const std::function<double(int64_t)>& trigger) {
    replay_scope scope(changes.empty() ? capture_settings{} : changes.front().settings);
    constexpr int64_t run = 4096;
    std::vector<double> values(run), triggers(run);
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
            for (int64_t k = 0; k < n; ++k) {
                values[static_cast<size_t>(k)] = value(consumed + k);
                triggers[static_cast<size_t>(k)] = trigger(consumed + k);
            }
            scope.feed(values.data(), triggers.data(), static_cast<std::uint64_t>(n));
            consumed += n;
        }
    }
    return scope.result();
}

} // namespace zelk::cli
