#pragma once
// Bench trigger strategy: the trigger controls of a bench oscilloscope. It always keeps the last N
// input samples, so a capture can start before its trigger (the pre-trigger position); the
// trigger arms with hysteresis, re-arms after the capture's tail or the holdoff, and in auto mode
// the display runs free when nothing triggers. The decisions are the bench trigger's
// (bench_trigger.h); this strategy keeps the one signal's samples.

#include "source/projects/norv.benchscope_tilde/bench_trigger.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cstdint>
#include <vector>

// Told of every change of the trigger state, on the thread that feeds the capturer.
class ScopeBenchListener {
public:
    virtual void trigger_state_changed(bench_trigger_state state) = 0;

protected:
    ~ScopeBenchListener() = default;
};

class ScopeBenchCapturer : public ScopeCapturer, private bench_trigger_hooks {
public:
    // Captures are at least this long: the trigger position needs a sample on each side.
    static constexpr std::uint64_t min_length = 2;

    // Main thread. Armed, in auto mode, with empty buffers until the first resize. `owner` gets
    // the bangs and the invalidations, `listener` the state changes; both outlive the capturer.
    ScopeBenchCapturer(norv_scope_base* owner, ScopeBenchListener* listener) noexcept
        : ScopeCapturer(owner), listener_(listener), trigger_(this) {}

    // Main thread. Sets N (at least min_length) and starts over when it changes: the last
    // min(old N, new N) input samples are kept, and the shown capture stays as it was, at its own
    // length, until the first capture of the new length is shown. Throws std::bad_alloc with
    // nothing changed.
    void resize(std::uint64_t count) override;
    // Main thread. Once per sample: keep it, then trigger, complete, re-arm and run free.
    void process(double value, double trigger_value) override;
    // Main thread. `count` samples, exactly as that many process calls.
    void process_run(const double* values, const double* trigger_values, std::uint64_t count) override;
    // Main thread. N.
    std::uint64_t size() const override { return ring_.size(); }
    // Main thread. The length of the shown capture: N, or the length before a resize until the
    // first capture after it is shown.
    std::uint64_t shown_length() const noexcept { return held_.size(); }
    // Main thread. The shown capture, oldest first (shown_length() samples).
    const std::vector<double>& drawing_buffer() const override;
    // Main thread. Shown sample `index`, oldest first; the caller passes 0..shown_length()-1.
    double get(std::int32_t index) const override;
    // Main thread. The shown capture as one run, once what is left of it in the ring is held.
    shown_runs shown_samples() const override;

    // Main thread. New comparison settings, used from the next sample on.
    void set_trigger(const bench_trigger_settings& settings) noexcept { trigger_.set_trigger(settings); }
    // Main thread. Starts over when the mode changes.
    void set_mode(bench_trigger_mode mode) noexcept { trigger_.set_mode(mode); }
    // Main thread. The part of the capture before the trigger, 0 to 1; starts over when it changes.
    void set_position(double position) noexcept { trigger_.set_position(position); }
    // Main thread. Re-arms and starts the capture over; the shown capture stays.
    void restart() noexcept { trigger_.restart(); }
    // Main thread. "bang": in single mode arm for one capture, otherwise fire at the next sample,
    // unless a capture is still filling then (that one is shown, and the force is dropped).
    void bang() noexcept { trigger_.bang(); }
    // Main thread. "arm": in single mode arm for one capture, once the capture still filling, if
    // any, is shown; the other modes re-arm by themselves.
    void arm() noexcept { trigger_.arm(); }

    // Main thread.
    bench_trigger_state state() const noexcept { return trigger_.state(); }
    // Main thread. Whether the shown capture came from a trigger (not from running free or from
    // the zeros before the first capture), and where in it the trigger is.
    bool shown_triggered() const noexcept { return shown_is_triggered_; }
    std::uint64_t shown_trigger_index() const noexcept { return shown_trigger_at_; }
    // Main thread. Samples before the trigger in a capture: floor(position x N), at most N - 1.
    std::uint64_t pre_trigger_samples() const noexcept { return trigger_.pre_trigger_samples(); }

private:
    // bench_trigger_hooks.
    void trigger_fired() override { owner->send_trigger_bang(); }
    // Shows the last N samples as they stand after the newest one.
    void show_latest(bool triggered, std::uint64_t trigger_index) override;
    void trigger_state_changed(bench_trigger_state state) override { listener_->trigger_state_changed(state); }
    // Copies what the ring still holds of the shown capture into `held_`.
    void hold_shown() const noexcept;

    ScopeBenchListener* const listener_; // not owned

    // Main thread. Invariant: ring_.size() == N (0 before the first resize); `head_` is the
    // ring place the next sample goes to, which holds the oldest of the last N.
    std::vector<double> ring_;
    std::size_t head_ = 0;

    // The shown capture is the ring as it stood when it was shown, starting at `shown_start_`.
    // Each new sample overwrites its oldest remaining place, so that place is first copied into
    // `held_`: the first `held_count_` samples of the shown capture are in `held_`, the rest still in
    // the ring. Reading it whole copies the rest (mutable: a read changes no observable state).
    // Invariant: held_.size() == N, except after a resize until the next capture is shown: then
    // `held_` holds the capture shown before, whole (held_count_ == its size), and `next_held_`
    // the N places the next capture is held in (empty otherwise), so showing never allocates.
    mutable std::vector<double> held_;
    std::vector<double> next_held_;
    mutable std::uint64_t held_count_ = 0;
    std::size_t shown_start_ = 0;
    bool shown_is_triggered_ = false;
    std::uint64_t shown_trigger_at_ = 0;

    bench_trigger trigger_; // the decisions
};
