#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"

#include <algorithm>
#include <cmath>
#include <new>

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

void ScopeBenchCapturer::resize(std::uint64_t count) {
    const std::uint64_t n = std::max(count, min_length);
    if (n == ring_.size()) return;
    if (n > max_capture_length) throw std::bad_array_new_length();
    const auto length = static_cast<std::size_t>(n);
    // Built beside the old buffers and swapped in, so a failed allocation changes nothing.
    std::vector<double> new_next_held(length, 0.0);
    std::vector<double> new_ring(length, 0.0);

    // The kept samples go to the front, oldest first; the places after them stand for the older
    // samples that are gone, which count as 0.
    const std::size_t keep = std::min(ring_.size(), length);
    for (std::size_t i = 0; i < keep; ++i) new_ring[i] = ring_[(head_ + ring_.size() - keep + i) % ring_.size()];

    // The shown capture stays as it is, at its own length, until the first capture of the new
    // length is shown: copied whole out of the ring now, it no longer needs the ring. Before the
    // first resize there is nothing to keep, and the zeros of the new length are shown.
    hold_shown();
    if (held_.empty()) {
        held_.swap(new_next_held);
        held_count_ = length;
    } else {
        next_held_.swap(new_next_held);
    }
    ring_.swap(new_ring);
    head_ = keep == length ? 0 : keep;
    shown_start_ = 0;
    restart();
}

void ScopeBenchCapturer::process(double value, double trigger_value) {
    // Never sized, or its sizing failed: there is nowhere to keep the sample.
    if (ring_.empty()) return;
    const std::uint64_t sample = samples_seen_++;

    // The place about to be overwritten is the oldest sample of the shown capture not yet held.
    if (held_count_ < held_.size()) held_[held_count_++] = ring_[head_];
    ring_[head_] = value;
    if (++head_ == ring_.size()) head_ = 0;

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
    if (capture_left_ > 0 && --capture_left_ == 0) {
        show_latest(true, pre_trigger_samples());
        if (mode_ == bench_trigger_mode::single) {
            change_state(bench_trigger_state::stopped);
            // The arm that came while this capture was filling asks for the next one.
            if (arm_after_capture_) restart();
        }
    }

    if (mode_ == bench_trigger_mode::automatic && !fired) {
        ++quiet_samples_;
        const std::uint64_t n = ring_.size();
        if (free_running_) {
            if (--free_run_left_ == 0) {
                free_run_left_ = n;
                show_latest(false, 0);
            }
        } else if (quiet_samples_ >= std::max(trigger_.auto_timeout_samples, n)) {
            free_running_ = true;
            free_run_left_ = n;
            change_state(bench_trigger_state::automatic);
            show_latest(false, 0);
        }
    }
}

void ScopeBenchCapturer::process_run(const double* values, const double* trigger_values, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) ScopeBenchCapturer::process(values[i], trigger_values[i]);
}

bool ScopeBenchCapturer::fires(double t) noexcept {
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

void ScopeBenchCapturer::fire(std::uint64_t sample) {
    const std::uint64_t q = ring_.size() - pre_trigger_samples();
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
    owner->send_trigger_bang();
}

void ScopeBenchCapturer::set_mode(bench_trigger_mode mode) noexcept {
    if (mode == mode_) return;
    mode_ = mode;
    restart();
}

void ScopeBenchCapturer::set_position(double position) noexcept {
    // The owner hands the position over at every drain: a NaN, which counts as 0, must not start
    // the capture over each time.
    if (position == position_ || (std::isnan(position) && std::isnan(position_))) return;
    position_ = position;
    restart();
}

void ScopeBenchCapturer::restart() noexcept {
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

void ScopeBenchCapturer::bang() noexcept {
    if (mode_ == bench_trigger_mode::single) {
        arm();
    } else {
        force_next_ = true;
    }
}

void ScopeBenchCapturer::arm() noexcept {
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

std::uint64_t ScopeBenchCapturer::pre_trigger_samples() const noexcept {
    const std::uint64_t n = ring_.size();
    if (n == 0 || !(position_ > 0.0)) return 0;
    const double p = std::floor(position_ * static_cast<double>(n));
    return p >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::uint64_t>(p);
}

void ScopeBenchCapturer::change_state(bench_trigger_state next) {
    if (next == state_) return;
    state_ = next;
    listener_->trigger_state_changed(next);
}

void ScopeBenchCapturer::show_latest(bool triggered, std::uint64_t trigger_index) {
    // The first capture after a resize: the held capture of the old length gives way to a buffer
    // of the new one, allocated by the resize.
    if (!next_held_.empty()) {
        held_.swap(next_held_);
        std::vector<double>().swap(next_held_);
    }
    shown_start_ = head_;
    held_count_ = 0;
    shown_is_triggered_ = triggered;
    shown_trigger_at_ = trigger_index;
    owner->invalidate_waveform();
}

void ScopeBenchCapturer::hold_shown() const noexcept {
    const std::size_t n = held_.size();
    for (std::size_t i = static_cast<std::size_t>(held_count_); i < n; ++i) {
        std::size_t place = shown_start_ + i;
        if (place >= n) place -= n;
        held_[i] = ring_[place];
    }
    held_count_ = n;
}

const std::vector<double>& ScopeBenchCapturer::drawing_buffer() const {
    hold_shown();
    return held_;
}

shown_runs ScopeBenchCapturer::shown_samples() const {
    hold_shown();
    return {held_.data(), held_.size(), nullptr, 0};
}

double ScopeBenchCapturer::get(std::int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    if (i < held_count_) return held_[i];
    std::size_t place = shown_start_ + i;
    if (place >= ring_.size()) place -= ring_.size();
    return ring_[place];
}
