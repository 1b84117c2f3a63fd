#include "source/projects/norv.benchscope_tilde/bench_trigger.h"

#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <algorithm>
#include <cmath>

const char* bench_trigger_state_name(bench_trigger_state state) noexcept {
    switch (state) {
    case bench_trigger_state::armed:
        return "armed";
    case bench_trigger_state::triggered:
        return "triggered";
    case bench_trigger_state::automatic:
        return "auto";
    case bench_trigger_state::stopped:
        return "stopped";
    }
    return "armed";
}

std::uint64_t bench_trigger_samples(double ms, double rate) noexcept {
    return sample_count_from(std::round(ms * rate / 1000.0));
}

void bench_trigger::fire(std::uint64_t sample) {
    const std::uint64_t q = n_ - pre_trigger_samples();
    capture_left_ = q; // this sample included
    rearm_at_ = sample + std::max(q, trigger_.holdoff_samples);
    ready_from_below_ = false;
    ready_from_above_ = false;
    quiet_samples_ = 0;
    free_running_ = false;
    if (mode_ == bench_trigger_mode::single) waiting_for_arm_ = true;
    // The state goes out before the bang, right to left, so that whatever the bang sets off
    // already sees the new state.
    change_state(bench_trigger_state::triggered);
    hooks_->trigger_fired();
}

void bench_trigger::complete() {
    hooks_->show_latest(true, pre_trigger_samples());
    if (mode_ == bench_trigger_mode::single) {
        change_state(bench_trigger_state::stopped);
        // The arm that came while this capture was filling asks for the next one.
        if (arm_after_capture_) restart();
    }
}

void bench_trigger::run_free() {
    free_running_ = true;
    free_run_left_ = n_;
    change_state(bench_trigger_state::automatic);
    hooks_->show_latest(false, 0);
}

void bench_trigger::set_mode(bench_trigger_mode mode) noexcept {
    if (mode == mode_) return;
    mode_ = mode;
    restart();
}

void bench_trigger::set_position(double position) noexcept {
    // The owner hands the position over at every drain: a NaN, which counts as 0, must not start
    // the capture over each time.
    if (position == position_ || (std::isnan(position) && std::isnan(position_))) return;
    position_ = position;
    restart();
}

void bench_trigger::restart() noexcept {
    rearm_at_ = samples_seen_;
    ready_from_below_ = false;
    ready_from_above_ = false;
    force_next_ = false;
    arm_after_capture_ = false;
    waiting_for_arm_ = false;
    capture_left_ = 0;
    quiet_samples_ = 0;
    free_running_ = false;
    free_run_left_ = 0;
    change_state(bench_trigger_state::armed);
}

void bench_trigger::bang() noexcept {
    if (mode_ == bench_trigger_mode::single) {
        arm();
    } else {
        force_next_ = true;
    }
}

void bench_trigger::arm() noexcept {
    if (mode_ != bench_trigger_mode::single) return;
    // An arm while the single capture is still filling does not start over: that capture's bang
    // has gone out and it is shown when complete; the arm then takes effect, for one capture
    // more, as a bench scope's single button pressed during an acquisition arms the next one.
    if (capture_left_ > 0) {
        arm_after_capture_ = true;
        return;
    }
    restart();
}

std::uint64_t bench_trigger::pre_trigger_samples() const noexcept {
    const std::uint64_t n = n_;
    if (n == 0 || !(position_ > 0.0)) return 0;
    const double p = std::floor(position_ * static_cast<double>(n));
    return p >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::uint64_t>(p);
}

void bench_trigger::change_state(bench_trigger_state next) {
    if (next == state_) return;
    state_ = next;
    hooks_->trigger_state_changed(next);
}
