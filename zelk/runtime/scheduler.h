// scheduler.h -- clocks, queue elements, deferred calls and the main-thread work list.
//
// One set of structures serves both clock modes; only the driver differs: advance() in virtual
// time, run_for() and run_pending() in real time, where the main thread serves the clocks too.
#pragma once

#include "zelk/runtime/kit_names.h"

#include <cstdint>
#include <functional>

namespace zelk::detail {

// Clocks and queue elements whose owner lies inside [object, object + size) never fire or run
// again; returns once none of them is firing on another thread. Main thread.
void orphan_owned_work(void* object, int64_t size);

// Frees the clocks and queue elements owned inside [object, object + size): for a block whose
// creation failed, which nobody can free them through any more. Main thread.
void free_owned_work(void* object, int64_t size);

// host_object_free of a clock or a queue element. Main thread.
void free_clock(void* clock);
void free_queue(void* queue);

// Queues `work` to run on the main thread, in order with queue runs and deferred calls (in
// virtual time: step 3 of advance / run_pending). When `owner` is not null and is freed
// before the run, the run is dropped. Any thread; allocates, so never from the audio thread.
void run_on_main(void* owner, std::function<void()> work);

// Real time: audio blocks were just delivered. Wakes the main thread when a clock is due that it
// serves with the audio. Audio thread (or an audio server's): lock-free, never blocks, never
// allocates.
void note_audio_arrival();

} // namespace zelk::detail
