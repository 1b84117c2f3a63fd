#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"

#include <algorithm>
#include <cmath>
#include <new>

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
    trigger_.set_length(n);
    trigger_.restart();
}

void ScopeBenchCapturer::process(double value, double trigger_value) {
    // Never sized, or its sizing failed: there is nowhere to keep the sample.
    if (ring_.empty()) return;
    // The place about to be overwritten is the oldest sample of the shown capture not yet held.
    if (held_count_ < held_.size()) held_[held_count_++] = ring_[head_];
    ring_[head_] = value;
    if (++head_ == ring_.size()) head_ = 0;

    trigger_.step(trigger_value);
}

void ScopeBenchCapturer::process_run(const double* values, const double* trigger_values, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) ScopeBenchCapturer::process(values[i], trigger_values[i]);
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
