#include "source/projects/norv.multiscope_tilde/scope_multi_capturer.h"

#include <algorithm>
#include <cmath>
#include <new>

double multi_trigger_ac_rate(double sample_rate) noexcept {
    constexpr double time_constant_ms = 50.0;
    return sample_rate > 0.0 ? 1.0 - std::exp(-1000.0 / (time_constant_ms * sample_rate)) : 1.0;
}

ScopeMultiCapturer::ScopeMultiCapturer(norv_scope_base* owner, ScopeMultiListener* listener, std::size_t channels)
    : ScopeCapturer(owner),
      listener_(listener),
      rings_(std::clamp<std::size_t>(channels, 1, multi_channel_signals_most - 1)),
      held_(rings_.size()),
      trigger_(this) {}

void ScopeMultiCapturer::resize(std::uint64_t count) {
    const std::uint64_t n = std::max(count, min_length);
    if (n == n_) return;
    if (n > max_capture_length / rings_.size() - write_ahead) throw std::bad_array_new_length();
    const auto length = static_cast<std::size_t>(n);
    const std::size_t places = length + write_ahead;
    const std::size_t channels = rings_.size();
    // Built beside the old buffers and swapped in, so a failed allocation changes nothing.
    std::vector<std::vector<double>> new_rings(channels, std::vector<double>(places, 0.0));
    std::vector<std::vector<double>> new_held(channels, std::vector<double>(length, 0.0));

    // The last frames decided on go to the front, oldest first; the places before them, at the
    // end of the ring, count as 0.
    const std::size_t old_places = rings_[0].size();
    const std::size_t keep = std::min(static_cast<std::size_t>(n_), length);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < keep; ++i)
            new_rings[c][i] = rings_[c][(next_ + old_places - keep + i) % old_places];

    // The shown capture stays at its own length until the first capture of the new length is
    // shown; before the first resize, the zeros of the new length are shown.
    if (held_[0].empty()) {
        held_.swap(new_held);
    } else {
        next_held_.swap(new_held);
    }
    rings_.swap(new_rings);
    n_ = n;
    next_ = keep;
    ++resizes_;
    trigger_.set_length(n);
    trigger_.restart();
}

void ScopeMultiCapturer::set_source(const multi_trigger_source& source) noexcept {
    const std::size_t signal = std::min(source.signal, rings_.size());
    if (signal != source_.signal || source.coupling != source_.coupling) mean_started_ = false;
    source_ = source;
    source_.signal = signal;
    if (!mean_started_) mean_ = 0.0;
}

void ScopeMultiCapturer::process_frames(const double* const* signals, std::uint64_t count) {
    const std::size_t channels = rings_.size();
    const double* const source = signals[source_.signal];
    for (std::uint64_t done = 0; done < count;) {
        // Never sized, or its sizing failed.
        if (n_ == 0) return;
        // Up to write_ahead frames go into every ring in one copy each, then the trigger decides
        // on them one by one.
        const std::size_t places = rings_[0].size();
        const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, write_ahead));
        const std::size_t first = std::min(run, places - next_);
        for (std::size_t c = 0; c < channels; ++c) {
            const double* from = signals[c] + done;
            double* ring = rings_[c].data();
            std::copy(from, from + first, ring + next_);
            std::copy(from + first, from + run, ring);
        }
        const std::uint64_t resizes = resizes_;
        std::size_t decided = 0;
        while (decided < run) {
            if (++next_ == places) next_ = 0;
            trigger_.step(trigger_value(source[done + decided++]));
            // A resize answering a bang replaced the rings: the rest of the run goes into the new ones.
            if (resizes_ != resizes) [[unlikely]]
                break;
        }
        done += decided;
    }
}

void ScopeMultiCapturer::process(double value, double trigger_value) {
    double values[multi_channel_signals_most];
    const double* signals[multi_channel_signals_most];
    const std::size_t channels = rings_.size();
    for (std::size_t c = 0; c < channels; ++c) {
        values[c] = value;
        signals[c] = &values[c];
    }
    values[channels] = trigger_value;
    signals[channels] = &values[channels];
    process_frames(signals, 1);
}

void ScopeMultiCapturer::show_latest(bool triggered, std::uint64_t trigger_index) {
    if (!next_held_.empty()) {
        held_.swap(next_held_);
        std::vector<std::vector<double>>().swap(next_held_);
    }
    // The last N decided on end just before next_: copy from the oldest to the ring's end, then
    // on from its start.
    const std::size_t places = rings_[0].size();
    const auto n = static_cast<std::size_t>(n_);
    const std::size_t oldest = (next_ + places - n) % places;
    const std::size_t tail = std::min(n, places - oldest);
    for (std::size_t c = 0; c < rings_.size(); ++c) {
        const double* ring = rings_[c].data();
        double* shown = held_[c].data();
        std::copy(ring + oldest, ring + oldest + tail, shown);
        std::copy(ring, ring + (n - tail), shown + tail);
    }
    shown_is_triggered_ = triggered;
    shown_trigger_at_ = trigger_index;
    owner->invalidate_waveform();
    listener_->capture_shown();
}
