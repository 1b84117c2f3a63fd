// work_driver.h -- the host's clocks and queue elements, as the kit's teardown reaches them.
//
// The kit frees instances; the clocks and queue elements an instance owns are the host
// scheduler's, which must stop them before the instance's memory goes.
#pragma once

#include <cstdint>

namespace host_kit {

class work_driver {
public:
    virtual ~work_driver() = default;
    // Clocks and queue elements whose owner lies inside [object, object + size) never fire or run
    // again; returns once none of them runs on another thread. Main thread.
    virtual void orphan_owned_work(void* object, int64_t size) = 0;
    // Frees the clocks and queue elements owned inside [object, object + size): for a block whose
    // creation failed, which nobody can free them through any more. Main thread.
    virtual void free_owned_work(void* object, int64_t size) = 0;
    // host_object_free of a clock or of a queue element. Main thread.
    virtual void free_clock(void* clock) = 0;
    virtual void free_queue(void* queue) = 0;
    // The runs of `queue` paint a box: a host that lets another thread serve the main thread's
    // turns while it sleeps leaves these to the main thread itself. Main thread.
    virtual void keep_on_main_thread(void* /*queue*/) {}
};

} // namespace host_kit
