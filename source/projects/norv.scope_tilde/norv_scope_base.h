#pragma once
// The scope's abstract base: the sample transport from the audio thread to the main thread, the
// current capture strategy and the drawing columns. Builds and runs without a host.

#include "framework/block_fifo.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"
#include "source/projects/norv.scope_tilde/scope_column.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

class norv_scope_base {
public:
    // Preallocated room per FIFO: ten seconds at 44100 Hz.
    static constexpr std::uint64_t fifo_capacity = 441000;
    // While "active" is off, the drain keeps at most this many pairs queued, the most recent ones.
    static constexpr std::uint64_t backlog_limit = fifo_capacity;

    // Main thread. Empty columns, two preallocated FIFOs and a history capturer of length 0.
    // Throws std::bad_alloc when the FIFOs cannot be allocated.
    norv_scope_base();
    // Main thread: after the audio thread has stopped pushing.
    virtual ~norv_scope_base();

    norv_scope_base(const norv_scope_base&) = delete;
    norv_scope_base& operator=(const norv_scope_base&) = delete;

    // The virtual operations are in the class's specified order: the destructor above, then these
    // nine. The settings and reactions the capturers and the drawing code need; all main thread.
    // A trigger fired: send "bang" out of the outlet. Called from within a drain, and whatever the
    // patch does with the bang happens before the call returns; see drain.
    virtual void send_trigger_bang() = 0;
    virtual trigger_direction get_trigger_direction() = 0;
    virtual double get_trigger_threshold() = 0;
    virtual std::vector<double> get_range() = 0;  // a copy: minimum, maximum
    virtual double get_box_width() = 0;           // last width accepted by the size handler
    virtual std::uint64_t get_sample_count() = 0; // "samples", truncated toward zero
    virtual scope_mode get_mode() = 0;
    virtual bool get_active() = 0;
    virtual void invalidate_waveform() = 0; // mark the "waveform" layer for repainting

    // Audio thread. Queues one frame: its value and its trigger value. Never blocks, never
    // allocates, never calls the host; when the preallocated FIFOs are full, the frame is dropped
    // whole and counted.
    inline void push(double value, double trigger_value) noexcept;

    // Audio thread. Queues `frames` frames, values[i] with triggers[i], exactly as that many
    // push calls would: in one run per FIFO where both write blocks have room and no trigger value
    // is held back (usually the whole block), else one frame through push, which moves on to the
    // next block or drops the frame. Never blocks, never allocates, never calls the host.
    inline void push_block(const double* values, const double* triggers, std::uint64_t frames) noexcept;

    // Main thread. Makes the capturer match "mode" (a history capturer for any mode but
    // trigger), then feeds it the queued pairs (see feed_queued_pairs).
    // Throws std::bad_alloc if a new capturer cannot be sized; it is then left valid and empty.
    // Re-entrancy: a trigger capturer's bang goes out during process_run, and the patch may answer
    // it straight away on this thread, for example with a "samples" change that resizes (even
    // empties) the capturer, or a "mode" change. So a capturer re-reads its buffers after every
    // call to its owner; the capturer itself is only replaced at the start of the next drain,
    // never within one. The drain must not be called from within itself: the scope calls it only
    // from its drain queue element.
    void drain();

    // Main thread. Frames the audio thread dropped because the FIFOs were full, to be reported
    // once: the first drain that finds new drops makes them reportable, drains that keep finding
    // more (the same overload) add nothing until one finds none. 0 when there is nothing to
    // report; reporting clears it.
    std::uint64_t take_dropped_frames() noexcept;

    // Main thread. Resizes the capturer to `count` samples, then the columns.
    void resize_capture(std::uint64_t count);
    // Main thread. Sizes the columns to the smaller of the box width and the capture length.
    void resize_columns();

protected:
    // Main thread.
    std::vector<ScopeColumn> columns;
    // Invariant: only the audio thread enqueues and only the main thread dequeues. A frame's value
    // is enqueued before its trigger value, so value_fifo never holds fewer frames than
    // trigger_fifo, and at most one more, or one block more while push_block is under way.
    quaddle::mirt::block_fifo<double> value_fifo{fifo_capacity};
    quaddle::mirt::block_fifo<double> trigger_fifo{fifo_capacity};
    // Main thread. Never null.
    std::unique_ptr<ScopeCapturer> capturer;

    // Main thread: the second half of drain, for a scope that installs a strategy of its own
    // and keeps it whatever "mode" says. While "active" is on, feeds the capturer every queued
    // pair in arrival order, one process_run call per run taken out of the FIFOs; while it is
    // off, only trims the backlog to backlog_limit. The same re-entrancy rules as drain's hold.
    void feed_queued_pairs();

private:
    // Main thread. Replaces the capturer when it is not of the class "mode" asks for.
    void match_capturer_to_mode();
    // Main thread. Discards the oldest pairs beyond backlog_limit.
    void trim_backlog() noexcept;

    // Pairs moved out of the FIFOs by one take_pairs call.
    struct taken_pairs {
        std::uint64_t count; // complete pairs, oldest first
        bool unpaired;       // trigger values came without their values and were dropped
    };
    // Main thread. Moves up to `max` of the oldest complete pairs into the two arrays, at most what
    // one block of trigger_fifo holds, and counts them as drained.
    taken_pairs take_pairs(double* values, double* triggers, std::uint64_t max) noexcept;

    // Main thread. Notes frames dropped since the previous drain (see take_dropped_frames).
    void note_dropped_frames() noexcept;

    // Main thread: pairs taken out of the FIFOs so far.
    std::uint64_t pairs_drained_ = 0;
    // Main thread: frames_dropped_ as the previous drain saw it; whether that drain found new
    // drops; drops found but not yet reported.
    std::uint64_t drops_seen_ = 0;
    bool dropping_ = false;
    std::uint64_t drops_to_report_ = 0;

    // Keeps the audio thread's fields below off the main thread's cache line.
    [[maybe_unused]] char filler_[64]{};

    // Audio thread: a trigger value whose value is queued but which could not be queued
    // itself; it goes in before anything else.
    bool trigger_pending_ = false;
    double pending_trigger_ = 0.0;
    // Written by the audio thread only, after a pair is complete in both FIFOs; read by the main
    // thread to size the backlog.
    std::atomic<std::uint64_t> pairs_pushed_{0};
    // Written by the audio thread only: frames dropped whole because a FIFO was full.
    std::atomic<std::uint64_t> frames_dropped_{0};

    // Audio thread.
    void count_dropped_frame() noexcept {
        frames_dropped_.store(frames_dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
};

// Inline: the audio thread calls it once per frame.
inline void norv_scope_base::push(double value, double trigger_value) noexcept {
    // The drain pairs a trigger value with the oldest unpaired value, so the two FIFOs must carry
    // the same frames. A value goes in only if its trigger value can follow: a frame whose value
    // cannot be queued is dropped whole, and a trigger value that could not be queued after its
    // value is kept here and queued first at the next push; until it is in, new frames are dropped.
    // The FIFOs never grow here: their preallocated capacity bounds the memory however long the
    // main thread stalls, and growing would allocate on this thread.
    if (trigger_pending_) [[unlikely]] {
        if (!trigger_fifo.try_enqueue(pending_trigger_)) {
            count_dropped_frame();
            return;
        }
        trigger_pending_ = false;
        pairs_pushed_.store(pairs_pushed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    if (!value_fifo.try_enqueue(value)) [[unlikely]] {
        count_dropped_frame();
        return;
    }
    if (!trigger_fifo.try_enqueue(trigger_value)) [[unlikely]] {
        pending_trigger_ = trigger_value;
        trigger_pending_ = true;
        return;
    }
    // Single writer, so a plain load and store; no read-modify-write on the audio thread.
    pairs_pushed_.store(pairs_pushed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Inline: the audio thread calls it once per block.
inline void norv_scope_base::push_block(const double* values, const double* triggers, std::uint64_t frames) noexcept {
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t left = frames - done;
        std::uint64_t fit = 0;
        if (!trigger_pending_) [[likely]] {
            // As many frames as both write blocks take; usually all that are left.
            const std::uint64_t value_room = value_fifo.write_room(left);
            const std::uint64_t trigger_room = trigger_fifo.write_room(left);
            fit = value_room < trigger_room ? value_room : trigger_room;
            if (fit > left) fit = left;
        }
        if (fit == 0) [[unlikely]] {
            // A write block is full, or a trigger value is held back: push moves blocks, drops
            // what does not fit and keeps the pairing rules, one frame at a time.
            push(values[done], triggers[done]);
            ++done;
            continue;
        }
        // Neither run can be refused: room only grows until this thread enqueues again. Values go
        // first, so a drain that finds a trigger value also finds its value.
        [[maybe_unused]] const bool values_in = value_fifo.try_enqueue_run(values + done, fit);
        [[maybe_unused]] const bool triggers_in = trigger_fifo.try_enqueue_run(triggers + done, fit);
        assert(values_in && triggers_in);
        pairs_pushed_.store(pairs_pushed_.load(std::memory_order_relaxed) + fit, std::memory_order_release);
        done += fit;
    }
}
