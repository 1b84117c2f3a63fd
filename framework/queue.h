// queue.h -- code of the owner run once on the main thread after a request from any thread.
//
// Requests made before the function has run coalesce into one run, so a producer may request on
// every tick without flooding the main thread. Freeing the element drops a run still pending.
#pragma once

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
    queue(object_base* owner, function code) : owner_{owner}, function_{std::move(code)} {
        if (!function_) report_error("a queue needs a function to run");
        element_ = host_queue_new(this, &queue_callback);
    }

    queue(const queue&) = delete;
    queue& operator=(const queue&) = delete;

    // Main thread.
    ~queue() { host_queue_free(element_); }

    // Requests one run of the function on the main thread. Any thread; never blocks.
    void set() { host_queue_set(element_); }

    // Any thread: fixed after construction.
    object_base* owner() const { return owner_; }

private:
    friend void queue_callback(void* self);

    object_base* owner_;
    function function_;       // invariant: not empty (reported at construction otherwise)
    void* element_ = nullptr; // bound to queue_callback with this queue
};

// The element's routine: runs the function with no arguments and inlet -1 and drops the result.
// The host is a C caller, so a failure of the function becomes a console error instead of
// unwinding into it. Main thread.
inline void queue_callback(void* self) {
    auto* const q = static_cast<queue*>(self);
    if (!q->function_) return;
    try {
        q->function_(atoms{}, -1);
    } catch (const std::exception& e) {
        host_object_error(q->owner_ != nullptr ? q->owner_->host_object() : nullptr, e.what());
    }
}

} // namespace quaddle::mirt
