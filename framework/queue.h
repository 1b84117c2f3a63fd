// queue.h -- code of the owner run once on the main thread after a request from any thread.
//
// Requests made before the function has run coalesce into one run, so a producer may request on
// every tick without flooding the main thread. Freeing the element drops a run still pending.
#ifndef QUADDLE_MIRT_QUEUE_H
#define QUADDLE_MIRT_QUEUE_H

#include "framework/errors.h"
#include "framework/function.h"
#include "framework/object_base.h"
#include "host/host.h"

#include <exception>
#include <utility>

namespace quaddle::mirt {

class queue;
void queue_callback(void* self);

class queue {
public:
    // (owner, function). Creates the host queue element; the queue is idle. Main thread.
    queue(object_base* owner, function code) : m_owner{owner}, m_function{std::move(code)} {
        if (!m_function)
            report_error("a queue needs a function to run");
        m_element = host_queue_new(this, &queue_callback);
    }

    queue(const queue&) = delete;
    queue& operator=(const queue&) = delete;

    // Main thread.
    ~queue() { host_queue_free(m_element); }

    // Requests one run of the function on the main thread. Any thread; never blocks.
    void set() { host_queue_set(m_element); }

    // Any thread; fixed after construction.
    object_base* owner() const { return m_owner; }

private:
    friend void queue_callback(void* self);

    object_base* m_owner;
    function m_function;      // invariant: not empty (reported at construction otherwise)
    void* m_element = nullptr; // bound to queue_callback with this queue
};

// The element's routine: runs the function with no arguments and inlet -1 and drops the result.
// The host is a C caller, so a failure of the function becomes a console error instead of
// unwinding into it. Main thread.
inline void queue_callback(void* self) {
    auto* const q = static_cast<queue*>(self);
    if (!q->m_function)
        return;
    try {
        q->m_function(atoms{}, -1);
    } catch (const std::exception& e) {
        host_object_error(q->m_owner != nullptr ? q->m_owner->host_object() : nullptr, e.what());
    }
}

} // namespace quaddle::mirt

#endif // QUADDLE_MIRT_QUEUE_H
