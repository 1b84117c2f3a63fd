#include "norv_scope_base.h"

#include <limits>

#include "scope_history_capturer.h"
#include "scope_trigger_capturer.h"

namespace {

// Truncates toward zero; NaN and negative widths give 0, too large ones the largest count.
std::uint64_t to_count(double width) noexcept {
    if (!(width > 0.0)) return 0;
    if (width >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(width);
}

}  // namespace

norv_scope_base::norv_scope_base() : capturer(std::make_unique<ScopeHistoryCapturer>(this)) {}

norv_scope_base::~norv_scope_base() = default;

void norv_scope_base::match_capturer_to_mode() {
    const bool want_trigger = get_mode() == 1;
    const bool is_trigger = dynamic_cast<ScopeTriggerCapturer*>(capturer.get()) != nullptr;
    const bool is_history = dynamic_cast<ScopeHistoryCapturer*>(capturer.get()) != nullptr;
    if (want_trigger ? is_trigger : is_history) return;

    // Create the new one before destroying the old one, so `capturer` is never null; size it only
    // after the old buffers are gone, so both are never held at once.
    std::unique_ptr<ScopeCapturer> fresh;
    if (want_trigger) {
        fresh = std::make_unique<ScopeTriggerCapturer>(this);
    } else {
        fresh = std::make_unique<ScopeHistoryCapturer>(this);
    }
    capturer = std::move(fresh);
    capturer->resize(get_sample_count());
}

void norv_scope_base::trim_backlog() noexcept {
    // pairs_pushed_ is stored after both halves of a pair are queued, so at least `queued` pairs
    // are there to take. It may lag behind pairs an earlier drain already took (the audio thread
    // counts a pair just after queuing it), hence no plain subtraction.
    const std::uint64_t pushed = pairs_pushed_.load(std::memory_order_acquire);
    const std::uint64_t queued = pushed > pairs_drained_ ? pushed - pairs_drained_ : 0;
    double trigger_value = 0.0;
    double value = 0.0;
    for (std::uint64_t excess = queued > backlog_limit ? queued - backlog_limit : 0; excess > 0; --excess) {
        if (!trigger_fifo.try_dequeue(trigger_value) || !value_fifo.try_dequeue(value)) return;
        ++pairs_drained_;
    }
}

void norv_scope_base::drain() {
    match_capturer_to_mode();
    if (!get_active()) {
        trim_backlog();
        return;
    }
    // Trigger value first: when it is there, the value of the same frame is too, because push
    // queues the value before it. A value whose trigger value lags stays queued for the next drain.
    double trigger_value = 0.0;
    double value = 0.0;
    while (trigger_fifo.try_dequeue(trigger_value)) {
        if (!value_fifo.try_dequeue(value)) [[unlikely]] return;  // cannot happen; never feed half a pair
        ++pairs_drained_;
        capturer->process(value, trigger_value);
    }
}

void norv_scope_base::resize_capture(std::uint64_t count) {
    capturer->resize(count);
    resize_columns();
}

void norv_scope_base::resize_columns() {
    const std::uint64_t width = to_count(get_box_width());
    const std::uint64_t samples = capturer->size();
    columns.resize(static_cast<std::size_t>(width < samples ? width : samples));
}
