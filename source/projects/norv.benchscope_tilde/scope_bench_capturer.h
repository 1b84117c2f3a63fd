#pragma once
// Bench trigger strategy: the trigger controls of a bench oscilloscope. It always keeps the last N
// input samples, so a capture can start before its trigger (the pre-trigger position); the
// trigger arms with hysteresis, re-arms after the capture's tail or the holdoff, and in auto mode
// the display runs free when nothing triggers.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"

#include <cstdint>
#include <vector>

// The values are the attributes' enum indices.
enum class bench_trigger_mode : std::int32_t { automatic = 0, normal = 1, single = 2 };
enum class bench_trigger_direction : std::int32_t { up = 0, down = 1, both = 2 };
enum class bench_trigger_state : std::int32_t { armed = 0, triggered = 1, automatic = 2, stopped = 3 };

// The text the state outlet sends for each state.
const char* bench_trigger_state_name(bench_trigger_state state) noexcept;

// What the trigger compares with; changing these never restarts a capture.
struct bench_trigger_settings {
    double threshold = 0.0;
    bench_trigger_direction direction = bench_trigger_direction::up;
    double hysteresis = 0.0;                // >= 0, in signal units
    std::uint64_t holdoff_samples = 0;      // the shortest time from one trigger to the next
    std::uint64_t auto_timeout_samples = 0; // auto runs free after max(this, N) quiet samples
};

// Told of every change of the trigger state, on the thread that feeds the capturer.
class ScopeBenchListener {
public:
    virtual void trigger_state_changed(bench_trigger_state state) = 0;

protected:
    ~ScopeBenchListener() = default;
};

class ScopeBenchCapturer : public ScopeCapturer {
public:
    // Captures are at least this long: the trigger position needs a sample on each side.
    static constexpr std::uint64_t min_length = 2;

    // Main thread. Armed, in auto mode, with empty buffers until the first resize. `owner` gets
    // the bangs and the invalidations, `listener` the state changes; both outlive the capturer.
    ScopeBenchCapturer(norv_scope_base* owner, ScopeBenchListener* listener) noexcept
        : ScopeCapturer(owner), listener_(listener) {}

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
    void set_trigger(const bench_trigger_settings& settings) noexcept { trigger_ = settings; }
    // Main thread. Starts over when the mode changes.
    void set_mode(bench_trigger_mode mode) noexcept;
    // Main thread. The part of the capture before the trigger, 0 to 1; starts over when it changes.
    void set_position(double position) noexcept;
    // Main thread. Re-arms and starts the capture over; the shown capture stays.
    void restart() noexcept;
    // Main thread. "bang": in single mode arm for one capture, otherwise fire at the next sample,
    // unless a capture is still filling then (that one is shown, and the force is dropped).
    void bang() noexcept;
    // Main thread. "arm": in single mode arm for one capture, once the capture still filling, if
    // any, is shown; the other modes re-arm by themselves.
    void arm() noexcept;

    // Main thread.
    bench_trigger_state state() const noexcept { return state_; }
    // Main thread. Whether the shown capture came from a trigger (not from running free or from
    // the zeros before the first capture), and where in it the trigger is.
    bool shown_triggered() const noexcept { return shown_is_triggered_; }
    std::uint64_t shown_trigger_index() const noexcept { return shown_trigger_at_; }
    // Main thread. Samples before the trigger in a capture: floor(position x N), at most N - 1.
    std::uint64_t pre_trigger_samples() const noexcept;

private:
    void change_state(bench_trigger_state next);
    // Whether the trigger value fires a ready trigger; else updates the readiness.
    bool fires(double trigger_value) noexcept;
    void fire(std::uint64_t sample);
    // Shows the last N samples as they stand after the newest one.
    void show_latest(bool triggered, std::uint64_t trigger_index);
    // Copies what the ring still holds of the shown capture into `held_`.
    void hold_shown() const noexcept;

    ScopeBenchListener* const listener_; // not owned

    // Main thread only. Invariant: ring_.size() == N (0 before the first resize); `head_` is the
    // ring place the next sample goes to, which holds the oldest of the last N.
    std::vector<double> ring_;
    std::size_t head_ = 0;
    std::uint64_t samples_seen_ = 0; // since creation; the absolute index of the next sample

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

    bench_trigger_settings trigger_;
    bench_trigger_mode mode_ = bench_trigger_mode::automatic;
    double position_ = 0.5;
    bench_trigger_state state_ = bench_trigger_state::armed;

    // Trigger progress. Invariant: while `capture_left_` > 0 a capture waits for its tail.
    std::uint64_t rearm_at_ = 0;      // absolute index of the first sample the trigger looks at
    bool ready_from_below_ = false;   // seen at or below threshold - hysteresis since arming
    bool ready_from_above_ = false;   // seen at or above threshold + hysteresis since arming
    bool force_next_ = false;         // "bang": fire at the next sample
    bool arm_after_capture_ = false;  // single mode: "arm" came while a capture was filling
    bool waiting_for_arm_ = false;    // single mode after its trigger: nothing fires until armed
    std::uint64_t capture_left_ = 0;  // samples still to come before the capture is shown
    std::uint64_t quiet_samples_ = 0; // since the last trigger or the last start
    bool free_running_ = false;       // auto mode shows the latest samples every N
    std::uint64_t free_run_left_ = 0; // samples to the next free-running show
};
