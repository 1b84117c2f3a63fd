// timer.h -- code of the owner run when a host clock fires.
//
// A timer fires once per delay(); a periodic timer re-arms itself from its own function. The
// function runs on the host's scheduler thread, so it must only do what is safe there (set
// queues, re-arm clocks).
//
// Teardown does not cancel the clock: the owner stops its timers in its destructor body, before
// its members go. Freeing the clock then drops anything the host still had scheduled.
#ifndef QUADDLE_MIRT_TIMER_H
#define QUADDLE_MIRT_TIMER_H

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
    timer(object_base* owner, function code) : m_owner{owner}, m_function{std::move(code)} {
        if (!m_function)
            report_error("a timer needs a function to run");
        m_clock = host_clock_new(this, &timer_tick);
    }

    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

    // Main thread.
    ~timer() {
        host_object_free(m_clock);
        if (m_hand_off != nullptr)
            host_queue_free(m_hand_off);
    }

    // Fires once after `milliseconds`, replacing a firing still scheduled. Any thread.
    void delay(double milliseconds) { host_clock_delay_ms(m_clock, milliseconds); }

    // Cancels a scheduled firing; harmless when idle. Any thread.
    void stop() { host_clock_unset(m_clock); }

    // Any thread; fixed after construction.
    object_base* owner() const { return m_owner; }

private:
    friend void timer_tick(void* self);

    object_base* m_owner;
    function m_function;        // invariant: not empty (reported at construction otherwise)
    void* m_clock = nullptr;    // bound to timer_tick with this timer
    void* m_hand_off = nullptr; // when set, a tick only sets it; no timer of this framework has one
};

// The clock routine: hands off when the timer has a hand-off element, else runs the function
// with no arguments and inlet -1 and drops the result. Scheduler thread, where nothing can be
// reported: the function must not throw.
inline void timer_tick(void* self) {
    auto* const t = static_cast<timer*>(self);
    if (t->m_hand_off != nullptr) {
        host_queue_set(t->m_hand_off);
        return;
    }
    if (t->m_function)
        t->m_function(atoms{}, -1);
}

} // namespace quaddle::mirt

#endif // QUADDLE_MIRT_TIMER_H
