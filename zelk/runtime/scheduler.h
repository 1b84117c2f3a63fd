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

// Real time, external audio: the driver's thread serves the main thread's turns while it sleeps
// (lend_main_turn after each block). Main thread, audio stopped.
void set_turn_lending(bool on);
// The main thread's sleep is lent to the audio driver's thread: after a block has been handed on,
// serves the clocks due and the queued work a lent turn may run, as the main thread would, and
// wakes the main thread for what is left. Does nothing while the main thread is awake (it is
// woken instead when the block brings a clock due). The audio driver's thread only.
void lend_main_turn();
// The runs of `queue` (a box's paints) are never lent while boxes are painted: only the main
// thread itself makes them. Main thread.
void keep_queue_on_main(void* queue);

} // namespace zelk::detail
