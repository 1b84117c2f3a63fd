/*
 * Moves sample frames from the audio thread to the main thread through parallel FIFOs. On the
 * audio side, push writes whole runs and falls back to push_frame, which parks the rest of a
 * half-queued frame for complete_pending to finish. On the main side, take and trim_backlog remove
 * frames, counting them by the last FIFO. The threads share only the FIFOs and two running totals,
 * pushed_ and dropped_.
 */
#include "source/projects/norv.multiscope_tilde/multi_channel_transport.h"

#include <algorithm>
#include <new>

multi_channel_transport::multi_channel_transport(std::size_t signals, std::uint64_t capacity) {
    // The upper bound also keeps every index within pending_ and the scratch arrays of
    // trim_backlog.
    if (signals < 2 || signals > max_channels + 1) throw std::bad_alloc();
    fifos_.reserve(signals);
    owned_.reserve(signals);
    for (std::size_t k = 0; k < signals; ++k) {
        owned_.push_back(std::make_unique<quaddle::mirt::block_fifo<double>>(capacity));
        fifos_.push_back(owned_.back().get());
    }
}

multi_channel_transport::multi_channel_transport(quaddle::mirt::block_fifo<double>& first,
                                                 quaddle::mirt::block_fifo<double>& last, std::size_t signals,
                                                 std::uint64_t capacity) {
    if (signals < 2 || signals > max_channels + 1) throw std::bad_alloc();
    fifos_.reserve(signals);
    // The check above keeps this subtraction from wrapping; with two signals the transport owns no
    // FIFO.
    owned_.reserve(signals - 2);
    fifos_.push_back(&first);
    for (std::size_t k = 1; k + 1 < signals; ++k) {
        owned_.push_back(std::make_unique<quaddle::mirt::block_fifo<double>>(capacity));
        fifos_.push_back(owned_.back().get());
    }
    fifos_.push_back(&last);
}

bool multi_channel_transport::complete_pending() noexcept {
    const std::size_t n = fifos_.size();
    while (pending_from_ > 0 && pending_from_ < n) {
        if (!fifos_[pending_from_]->try_enqueue(pending_[pending_from_])) return false;
        ++pending_from_;
    }
    if (pending_from_ == n) {
        pending_from_ = 0;
        // A parked frame counts as pushed only here, once its last value is in.
        count_pushed(1);
    }
    return true;
}

void multi_channel_transport::push_frame(const double* const* inputs, std::uint64_t at) noexcept {
    if (pending_from_ > 0 && !complete_pending()) {
        // The new frame is dropped, not the parked one, whose first values are already queued.
        count_dropped();
        return;
    }
    const std::size_t n = fifos_.size();
    if (!fifos_[0]->try_enqueue(inputs[0][at])) {
        count_dropped();
        return;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (!fifos_[k]->try_enqueue(inputs[k][at])) [[unlikely]] {
            // The frame's first values are queued: the rest must follow before any other frame.
            for (std::size_t j = k; j < n; ++j) pending_[j] = inputs[j][at];
            // With 4 signals and signal 2 refused, values 2 and 3 are parked and this becomes 2.
            // It is never 0 here, so 0 can mean nothing pending.
            pending_from_ = k;
            return;
        }
    }
    count_pushed(1);
}

void multi_channel_transport::push(const double* const* inputs, std::uint64_t frames) noexcept {
    const std::size_t n = fifos_.size();
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t left = frames - done;
        std::uint64_t fit = 0;
        if (pending_from_ == 0) [[likely]] {
            fit = left;
            // The smallest room among the FIFOs limits the run, so all signals advance by the same
            // number of frames.
            for (std::size_t k = 0; k < n; ++k) fit = std::min(fit, fifos_[k]->write_room(fit));
        }
        if (fit == 0) [[unlikely]] {
            push_frame(inputs, done);
            ++done;
            continue;
        }
        // No run can be refused: room only grows until this thread enqueues again.
        for (std::size_t k = 0; k < n; ++k) fifos_[k]->try_enqueue_run(inputs[k] + done, fit);
        count_pushed(fit);
        done += fit;
    }
}

std::uint64_t multi_channel_transport::take(double* const* out, std::uint64_t max) noexcept {
    const std::size_t n = fifos_.size();
    max = std::min(max, drain_run);
    // The last signal first: each of its values has every earlier signal's value queued before it.
    const std::uint64_t count = fifos_[n - 1]->try_dequeue_run(out[n - 1], max);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::uint64_t got = 0;
        // A run may come back shorter than asked, so each earlier signal is read until it matches
        // the last one's count.
        while (got < count) {
            const std::uint64_t run = fifos_[k]->try_dequeue_run(out[k] + got, count - got);
            if (run == 0) break;
            got += run;
        }
    }
    taken_ += count;
    return count;
}

void multi_channel_transport::trim_backlog() noexcept {
    const std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
    // A frame can be taken before its push is counted, so taken_ may briefly be ahead; the test
    // avoids unsigned wraparound.
    const std::uint64_t queued = pushed > taken_ ? pushed - taken_ : 0;
    double scratch[max_channels + 1][drain_run];
    double* out[max_channels + 1];
    for (std::size_t k = 0; k < fifos_.size(); ++k) out[k] = scratch[k];
    // With 442000 frames queued the excess is 1000, removed as 512 and then 488 if the runs come
    // back full.
    for (std::uint64_t excess = queued > backlog_limit ? queued - backlog_limit : 0; excess > 0;) {
        const std::uint64_t got = take(out, std::min(excess, drain_run));
        if (got == 0) return;
        excess -= got;
    }
}

std::uint64_t multi_channel_transport::take_dropped() noexcept {
    const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    // dropped_ is never reset, so the audio thread stays its only writer; the difference from the
    // last total seen is what is new.
    const std::uint64_t fresh = dropped - dropped_seen_;
    dropped_seen_ = dropped;
    return fresh;
}
