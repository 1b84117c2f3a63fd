#pragma once
// The multichannel sample transport from the audio thread to the main thread: one preallocated
// lock-free FIFO per signal (every channel, then the external trigger input), all carrying the
// same frames. The audio thread pushes each signal of a block in one run; the main thread takes
// the frames out a run at a time, all signals of a frame together, so a capture of all channels
// starts at one sample.

#include "framework/block_fifo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class multi_channel_transport {
public:
    // The most channels a box can have; one FIFO more carries the external trigger input.
    static constexpr std::size_t max_channels = 8;
    // Preallocated room per FIFO: ten seconds at 44100 Hz, as the single-signal scopes have.
    static constexpr std::uint64_t fifo_capacity = 441000;
    // Frames taken out of the FIFOs at a time by the drain.
    static constexpr std::uint64_t drain_run = 512;
    // While the scope is inactive the drain keeps at most this many frames queued.
    static constexpr std::uint64_t backlog_limit = fifo_capacity;

    // Main thread. `signals` FIFOs (channels + 1), 2 to max_channels + 1, all its own. Throws
    // std::bad_alloc when they cannot be allocated.
    explicit multi_channel_transport(std::size_t signals, std::uint64_t capacity = fifo_capacity);
    // Main thread. The same, carrying the first signal in `first` and the last in `last`, which
    // outlive the transport, are empty and used by nothing else: a box hands in the two FIFOs the
    // scope base preallocates anyway, so a box of N channels holds N + 1 FIFOs, not N + 3.
    multi_channel_transport(quaddle::mirt::block_fifo<double>& first, quaddle::mirt::block_fifo<double>& last,
                            std::size_t signals, std::uint64_t capacity = fifo_capacity);

    multi_channel_transport(const multi_channel_transport&) = delete;
    multi_channel_transport& operator=(const multi_channel_transport&) = delete;

    std::size_t signals() const noexcept { return fifos_.size(); }

    // Audio thread. Queues `frames` frames; signal k's values are at inputs[k]. Each signal
    // goes in as one run wherever every FIFO's write block has room (usually the whole block),
    // else frame by frame. A frame that does not fit is dropped whole and counted; a frame whose
    // first values went in but whose later ones did not is completed before anything else. Never
    // blocks, never allocates, never calls the host.
    void push(const double* const* inputs, std::uint64_t frames) noexcept;

    // Main thread. Moves up to `max` (at most drain_run) of the oldest complete frames out,
    // signal k's into out[k][0..]; returns how many.
    std::uint64_t take(double* const* out, std::uint64_t max) noexcept;

    // Main thread. Discards the oldest complete frames beyond backlog_limit.
    void trim_backlog() noexcept;

    // Main thread. Frames dropped since the last call (a full FIFO), for the console.
    std::uint64_t take_dropped() noexcept;

private:
    // Audio thread. One frame, value by value; false when it had to be dropped.
    void push_frame(const double* const* inputs, std::uint64_t at) noexcept;
    // Audio thread. Queues the values a partly queued frame still lacks; false if some still do.
    bool complete_pending() noexcept;
    void count_dropped() noexcept {
        dropped_.store(dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void count_pushed(std::uint64_t frames) noexcept {
        pushed_.store(pushed_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Invariant: signal k's values are enqueued before signal k + 1's, so FIFO k never holds
    // fewer values than FIFO k + 1: a frame is complete once its last value is queued, and the
    // drain counts complete frames from the last FIFO.
    std::vector<quaddle::mirt::block_fifo<double>*> fifos_;
    // The FIFOs of fifos_ that the transport made itself.
    std::vector<std::unique_ptr<quaddle::mirt::block_fifo<double>>> owned_;

    // Main thread.
    std::uint64_t taken_ = 0;
    std::uint64_t dropped_seen_ = 0;

    [[maybe_unused]] char filler_[64]{};

    // Audio thread: the values of a frame from signal `pending_from_` on, which could not be
    // queued after its earlier values were; they go in before anything else.
    std::size_t pending_from_ = 0; // 0: nothing pending
    double pending_[max_channels + 1]{};
    // Written by the audio thread only.
    std::atomic<std::uint64_t> pushed_{0};
    std::atomic<std::uint64_t> dropped_{0};
};
