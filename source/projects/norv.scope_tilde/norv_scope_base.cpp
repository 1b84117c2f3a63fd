#include "source/projects/norv.scope_tilde/norv_scope_base.h"

#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"

namespace {

// Pairs taken out of the FIFOs at a time: one whole block of 512 slots, 8 KiB of stack for both.
constexpr std::uint64_t drain_run = 512;

} // namespace

norv_scope_base::norv_scope_base() : capturer(std::make_unique<ScopeHistoryCapturer>(this)) {}

norv_scope_base::~norv_scope_base() = default;

void norv_scope_base::match_capturer_to_mode() {
    // Any "mode" but trigger shows the history. One type test per drain, not per pair.
    const bool want_trigger = get_mode() == scope_mode::trigger;
    const bool has_wanted = want_trigger ? dynamic_cast<ScopeTriggerCapturer*>(capturer.get()) != nullptr
                                         : dynamic_cast<ScopeHistoryCapturer*>(capturer.get()) != nullptr;
    if (has_wanted) return;

    // Create the new one before destroying the old one, so `capturer` is never null; size it only
    // after the old buffers are gone, so both are never held at once.
    if (want_trigger) {
        capturer = std::make_unique<ScopeTriggerCapturer>(this);
    } else {
        capturer = std::make_unique<ScopeHistoryCapturer>(this);
    }
    capturer->resize(get_sample_count());
}

norv_scope_base::taken_pairs norv_scope_base::take_pairs(double* values, double* triggers, std::uint64_t max) noexcept {
    // Trigger values first: each one's value was queued before it, so `count` values are there,
    // though the value FIFO's block ends may fall elsewhere.
    const std::uint64_t count = trigger_fifo.try_dequeue_run(triggers, max);
    std::uint64_t paired = 0;
    while (paired < count) {
        const std::uint64_t got = value_fifo.try_dequeue_run(values + paired, count - paired);
        if (got == 0) break;
        paired += got;
    }
    pairs_drained_ += paired;
    // Fewer values cannot happen; if it did, the spare trigger values belong to no queued value.
    return {paired, paired < count};
}

void norv_scope_base::trim_backlog() noexcept {
    // pairs_pushed_ is stored after both halves of a pair are queued, so at least `queued` pairs
    // are there to take. It may lag behind pairs an earlier drain already took (the audio thread
    // counts a pair just after queuing it), hence no plain subtraction.
    const std::uint64_t pushed = pairs_pushed_.load(std::memory_order_acquire);
    const std::uint64_t queued = pushed > pairs_drained_ ? pushed - pairs_drained_ : 0;
    double triggers[drain_run];
    double values[drain_run];
    for (std::uint64_t excess = queued > backlog_limit ? queued - backlog_limit : 0; excess > 0;) {
        const taken_pairs taken = take_pairs(values, triggers, excess < drain_run ? excess : drain_run);
        if (taken.count == 0 || taken.unpaired) return;
        excess -= taken.count;
    }
}

void norv_scope_base::note_dropped_frames() noexcept {
    // Relaxed is enough: the count is only reported, nothing is read on its strength.
    const std::uint64_t dropped = frames_dropped_.load(std::memory_order_relaxed);
    const bool new_drops = dropped != drops_seen_;
    if (new_drops && !dropping_) drops_to_report_ += dropped - drops_seen_;
    drops_seen_ = dropped;
    dropping_ = new_drops;
}

std::uint64_t norv_scope_base::take_dropped_frames() noexcept {
    const std::uint64_t n = drops_to_report_;
    drops_to_report_ = 0;
    return n;
}

void norv_scope_base::drain() {
    match_capturer_to_mode();
    feed_queued_pairs();
}

void norv_scope_base::feed_queued_pairs() {
    // Drops are noted after the pairs are taken: by then there is room again, so the count holds
    // the whole stall.
    if (!get_active()) {
        trim_backlog();
        note_dropped_frames();
        return;
    }
    double triggers[drain_run];
    double values[drain_run];
    for (;;) {
        const taken_pairs taken = take_pairs(values, triggers, drain_run);
        capturer->process_run(values, triggers, taken.count);
        // A value whose trigger value lags stays queued for the next drain.
        if (taken.count == 0 || taken.unpaired) [[unlikely]]
            break;
    }
    note_dropped_frames();
}

void norv_scope_base::resize_capture(std::uint64_t count) {
    capturer->resize(count);
    resize_columns();
}

void norv_scope_base::resize_columns() {
    // A width converts to whole columns as "samples" converts to whole samples.
    const std::uint64_t width = sample_count_from(get_box_width());
    const std::uint64_t samples = capturer->size();
    columns.resize(static_cast<std::size_t>(width < samples ? width : samples));
}
