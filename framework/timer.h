// timer.h -- code of the owner run when a host clock fires.
//
// A timer fires once per delay(); a periodic timer re-arms itself from its own function. The
// function runs on the host's scheduler thread, so it must only do what is safe there (set
// queues, re-arm clocks).
//
// Teardown does not cancel the clock: the owner stops its timers in its destructor body, before
// its members go. Freeing the clock then drops anything the host still had scheduled.
#pragma once

#include "framework/errors.h"
#include "framework/function.h"
#include "framework/object_base.h"
#include "host/host.h"

#include <utility>

namespace quaddle::mirt {

class timer;
void timer_tick(void* self);

class timer {
public:
    // (owner, function). Creates the clock; the timer is idle. Main thread.
    timer(object_base* owner, function code) : owner_{owner}, function_{std::move(code)} {
        if (!function_) report_error("a timer needs a function to run");
        clock_ = host_clock_new(this, &timer_tick);
    }

    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

    // Main thread.
    ~timer() {
        host_object_free(clock_);
        if (hand_off_ != nullptr) host_queue_free(hand_off_);
    }

    // Fires once after `milliseconds`, replacing a firing still scheduled. Any thread.
    void delay(double milliseconds) { host_clock_delay_ms(clock_, milliseconds); }

    // Cancels a scheduled firing; harmless when idle. Any thread.
    void stop() { host_clock_unset(clock_); }

    // Any thread: fixed after construction.
    object_base* owner() const { return owner_; }

private:
    friend void timer_tick(void* self);

    object_base* owner_;
    function function_;        // invariant: not empty (reported at construction otherwise)
    void* clock_ = nullptr;    // bound to timer_tick with this timer
    void* hand_off_ = nullptr; // when set, a tick only sets it; no timer of this framework has one
};

// The clock routine: hands off when the timer has a hand-off element, else runs the function
// with no arguments and inlet -1 and drops the result. Scheduler thread, where nothing can be
// reported: the function must not throw.
inline void timer_tick(void* self) {
    auto* const t = static_cast<timer*>(self);
    if (t->hand_off_ != nullptr) {
        host_queue_set(t->hand_off_);
        return;
    }
    if (t->function_) t->function_(atoms{}, -1);
}

} // namespace quaddle::mirt
