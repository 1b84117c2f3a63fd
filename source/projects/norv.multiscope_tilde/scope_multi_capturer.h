#pragma once
// The multichannel bench trigger strategy: the bench trigger's rules (bench_trigger.h) on a
// source chosen among the channels or the external trigger input, DC or AC coupled, with one
// capture that holds every channel from the same sample on. It keeps the last N samples of every
// channel, so a capture can start before its trigger.

#include "source/projects/norv.benchscope_tilde/bench_trigger.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The most signals a frame has: eight channels and the external trigger input.
inline constexpr std::size_t multi_channel_signals_most = 9;

// The values are the attribute's enum indices.
enum class trigger_coupling : std::int32_t { dc = 0, ac = 1 };

// Where the trigger looks: a channel (0-based) or, at `channels`, the external trigger input.
struct multi_trigger_source {
    std::size_t signal = 0;
    trigger_coupling coupling = trigger_coupling::dc;
    // AC coupling subtracts the source's mean, tracked as mean += ac_rate x (value - mean) from
    // the first sample on; 0 < ac_rate <= 1.
    double ac_rate = 0.001;
};

// AC coupling's rate at `sample_rate`: a one-pole average over 50 ms, slow beside any period a
// scope is triggered on, quick beside a drift. 1 (no averaging) at a rate that is no number.
double multi_trigger_ac_rate(double sample_rate) noexcept;

// Told of the trigger state and of every capture shown, on the thread that feeds the capturer.
class ScopeMultiListener : public ScopeBenchListener {
public:
    virtual void capture_shown() = 0;

protected:
    ~ScopeMultiListener() = default;
};

class ScopeMultiCapturer : public ScopeCapturer, private bench_trigger_hooks {
public:
    static constexpr std::uint64_t min_length = ScopeBenchCapturer::min_length;

    // Main thread. `channels` is 1 to 8; armed, in auto mode, with empty buffers until the first
    // resize. `owner` and `listener` outlive the capturer.
    ScopeMultiCapturer(norv_scope_base* owner, ScopeMultiListener* listener, std::size_t channels);

    std::size_t channels() const noexcept { return rings_.size(); }

    // Main thread. As ScopeBenchCapturer::resize, for every channel at once. Throws
    // std::bad_alloc with nothing changed.
    void resize(std::uint64_t count) override;
    // Main thread. `count` frames: channel c's values at signals[c], the external trigger input's
    // at signals[channels()]. Never allocates.
    void process_frames(const double* const* signals, std::uint64_t count);
    // Main thread. One frame with `value` on every channel and `trigger_value` on the external
    // input (the single-signal interface of the capture core).
    void process(double value, double trigger_value) override;
    std::uint64_t size() const override { return n_; }
    // Main thread. The shown capture's length (see ScopeBenchCapturer::shown_length).
    std::uint64_t shown_length() const noexcept { return held_.empty() ? 0 : held_[0].size(); }
    // Main thread. Channel c's shown capture, oldest first.
    const std::vector<double>& shown_channel(std::size_t c) const noexcept { return held_[c]; }
    // ScopeCapturer's view: the first channel.
    const std::vector<double>& drawing_buffer() const override { return held_[0]; }
    double get(std::int32_t index) const override { return held_[0][static_cast<std::size_t>(index)]; }
    shown_runs shown_samples() const override { return {held_[0].data(), held_[0].size(), nullptr, 0}; }

    // Main thread. The trigger's settings; a new source or coupling starts the mean over.
    void set_trigger(const bench_trigger_settings& settings) noexcept { trigger_.set_trigger(settings); }
    void set_source(const multi_trigger_source& source) noexcept;
    void set_mode(bench_trigger_mode mode) noexcept { trigger_.set_mode(mode); }
    void set_position(double position) noexcept { trigger_.set_position(position); }
    void restart() noexcept { trigger_.restart(); }
    void bang() noexcept { trigger_.bang(); }
    void arm() noexcept { trigger_.arm(); }

    bench_trigger_state state() const noexcept { return trigger_.state(); }
    bool shown_triggered() const noexcept { return shown_is_triggered_; }
    std::uint64_t shown_trigger_index() const noexcept { return shown_trigger_at_; }
    std::uint64_t pre_trigger_samples() const noexcept { return trigger_.pre_trigger_samples(); }
    // Main thread. The AC-coupled source's tracked mean (0 before its first sample).
    double source_mean() const noexcept { return mean_; }

private:
    void trigger_fired() override { owner->send_trigger_bang(); }
    void show_latest(bool triggered, std::uint64_t trigger_index) override;
    void trigger_state_changed(bench_trigger_state state) override { listener_->trigger_state_changed(state); }
    inline double trigger_value(double source_value) noexcept;

    ScopeMultiListener* const listener_; // not owned

    // Frames written into the rings ahead of the trigger's decisions, one copy per channel.
    static constexpr std::size_t write_ahead = 512;
    // Invariant: rings_[c].size() == n_ + write_ahead for every channel, once sized; `next_` is
    // the place of the next frame the trigger decides on, so the last N decided on end just before
    // it, and the write_ahead places from it on may already hold the frames to come: a capture
    // shown in the middle of a run still finds its N samples intact.
    std::vector<std::vector<double>> rings_;
    std::uint64_t n_ = 0;
    std::size_t next_ = 0;
    // Counts the resizes: frames written ahead into rings that a resize replaced go in again.
    std::uint64_t resizes_ = 0;
    // The shown capture, copied out of the rings when shown: N samples per channel, except after a
    // resize until the next capture is shown, when it keeps the length it had and `next_held_`
    // holds the buffers of the new length, so showing never allocates.
    std::vector<std::vector<double>> held_;
    std::vector<std::vector<double>> next_held_;
    bool shown_is_triggered_ = false;
    std::uint64_t shown_trigger_at_ = 0;

    multi_trigger_source source_;
    double mean_ = 0.0;
    bool mean_started_ = false;

    bench_trigger trigger_; // the decisions
};

inline double ScopeMultiCapturer::trigger_value(double x) noexcept {
    if (source_.coupling == trigger_coupling::dc) return x;
    // A value that is not a number leaves the mean as it is, and neither fires nor readies.
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (!mean_started_) {
        mean_ = x;
        mean_started_ = true;
    } else {
        mean_ += source_.ac_rate * (x - mean_);
    }
    return x - mean_;
}
