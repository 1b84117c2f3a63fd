#pragma once
// The bench trigger's decisions, apart from where the samples are kept: when a trigger fires,
// when its capture is complete, when it re-arms, and when auto mode runs free. A capture strategy
// keeps the last N samples of its signals itself, hands every sample's trigger value to step()
// after keeping the sample, and shows the last N samples whenever it is told to. Both
// norv.benchscope~ (one signal) and norv.multiscope~ (several signals, one trigger) decide so.

#include <cstdint>

// The values are the attributes' enum indices.
enum class bench_trigger_mode : std::int32_t { automatic = 0, normal = 1, single = 2 };
enum class bench_trigger_direction : std::int32_t { up = 0, down = 1, both = 2 };
enum class bench_trigger_state : std::int32_t { armed = 0, triggered = 1, automatic = 2, stopped = 3 };

// The text the state outlet sends for each state.
const char* bench_trigger_state_name(bench_trigger_state state) noexcept;

// Milliseconds at `rate` as a whole number of samples, rounded to the nearest; an infinite or
// enormous time saturates instead of reaching an undefined conversion. The boxes and zelk's replay
// of their captures turn holdoff and auto timeout into samples alike.
std::uint64_t bench_trigger_samples(double ms, double rate) noexcept;

// What the trigger compares with; changing these never restarts a capture.
struct bench_trigger_settings {
    double threshold = 0.0;
    bench_trigger_direction direction = bench_trigger_direction::up;
    double hysteresis = 0.0;                // >= 0, in signal units
    std::uint64_t holdoff_samples = 0;      // the shortest time from one trigger to the next
    std::uint64_t auto_timeout_samples = 0; // auto runs free after max(this, N) quiet samples
};

// What the decisions ask of the strategy that keeps the samples; called only on events, never
// per sample. Each call may come back into the strategy (a bang answered with a resize), so the
// trigger re-reads N after every one.
class bench_trigger_hooks {
public:
    // A trigger fired: the bang goes out.
    virtual void trigger_fired() = 0;
    // Show the last N samples as they stand after the newest one; `trigger_index` is where the
    // trigger is in them when `triggered`.
    virtual void show_latest(bool triggered, std::uint64_t trigger_index) = 0;
    virtual void trigger_state_changed(bench_trigger_state state) = 0;

protected:
    ~bench_trigger_hooks() = default;
};

class bench_trigger {
public:
    // Armed, in auto mode, with N = 0 until set_length. `hooks` outlives the trigger.
    explicit bench_trigger(bench_trigger_hooks* hooks) noexcept : hooks_(hooks) {}

    // N, the capture length, at least 1; the caller starts over (restart) after changing it.
    void set_length(std::uint64_t n) noexcept { n_ = n; }
    std::uint64_t length() const noexcept { return n_; }

    // One sample, already kept by the strategy: trigger, complete, re-arm and run free.
    inline void step(double trigger_value);

    // New comparison settings, used from the next sample on.
    void set_trigger(const bench_trigger_settings& settings) noexcept { trigger_ = settings; }
    const bench_trigger_settings& trigger() const noexcept { return trigger_; }
    // Starts over when the mode changes.
    void set_mode(bench_trigger_mode mode) noexcept;
    bench_trigger_mode mode() const noexcept { return mode_; }
    // The part of the capture before the trigger, 0 to 1; starts over when it changes.
    void set_position(double position) noexcept;
    double position() const noexcept { return position_; }
    // Re-arms and starts the capture over.
    void restart() noexcept;
    // "bang": in single mode arm for one capture, otherwise fire at the next sample, unless a
    // capture is still filling then (that one is shown, and the force is dropped).
    void bang() noexcept;
    // "arm": in single mode arm for one capture, once the capture still filling, if any, is
    // shown; the other modes re-arm by themselves.
    void arm() noexcept;

    bench_trigger_state state() const noexcept { return state_; }
    // Samples before the trigger in a capture: floor(position x N), at most N - 1.
    std::uint64_t pre_trigger_samples() const noexcept;
    // Samples seen since creation: the absolute index of the next one.
    std::uint64_t samples_seen() const noexcept { return samples_seen_; }

private:
    void change_state(bench_trigger_state next);
    // Whether the trigger value fires a ready trigger; else updates the readiness.
    inline bool fires(double trigger_value) noexcept;
    void fire(std::uint64_t sample);
    void complete();
    void run_free();

    bench_trigger_hooks* const hooks_; // not owned
    std::uint64_t n_ = 0;
    std::uint64_t samples_seen_ = 0;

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

// Inline: the strategies call it once per sample.
inline void bench_trigger::step(double trigger_value) {
    const std::uint64_t sample = samples_seen_++;
    bool fired = false;
    // A force while a capture is still filling is ignored, as the force button of a bench scope
    // does nothing once the scope has triggered: the capture under way is the one it asked for,
    // and its bang has already gone out, so it must still be shown. Firing again here would
    // start a new countdown and throw that capture away.
    const bool forced = force_next_ && capture_left_ == 0;
    force_next_ = false;
    if (forced) {
        fire(sample);
        fired = true;
    } else if (!waiting_for_arm_ && sample >= rearm_at_) {
        if (state_ == bench_trigger_state::triggered) change_state(bench_trigger_state::armed);
        if (fires(trigger_value)) {
            fire(sample);
            fired = true;
        }
    }

    // The capture is complete when its last sample, the Q-th from the trigger on, has arrived.
    if (capture_left_ > 0 && --capture_left_ == 0) complete();

    if (mode_ == bench_trigger_mode::automatic && !fired) {
        ++quiet_samples_;
        if (free_running_) {
            if (--free_run_left_ == 0) {
                free_run_left_ = n_;
                hooks_->show_latest(false, 0);
            }
        } else if (quiet_samples_ >= (trigger_.auto_timeout_samples > n_ ? trigger_.auto_timeout_samples : n_)) {
            run_free();
        }
    }
}

inline bool bench_trigger::fires(double t) noexcept {
    const double h = trigger_.threshold;
    const bench_trigger_direction d = trigger_.direction;
    const bool looks_up = d != bench_trigger_direction::down;
    const bool looks_down = d != bench_trigger_direction::up;
    // Strict comparisons: a NaN trigger value neither fires nor makes the trigger ready.
    if ((looks_up && ready_from_below_ && t > h) || (looks_down && ready_from_above_ && t < h)) return true;
    if (looks_up && t <= h - trigger_.hysteresis) ready_from_below_ = true;
    if (looks_down && t >= h + trigger_.hysteresis) ready_from_above_ = true;
    return false;
}
