// pd_scheduler.h -- the host's clocks and queue elements on Pd's scheduler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norv_pd {

// Records the logical time the library was set up at: host time counts from there.
void start_scheduler();
// Records the thread that runs a box's DSP tick: when Pd's audio drives its scheduler, that
// thread is Pd's too.
void note_dsp_thread();
// Pd's own thread (holding Pd's lock), as opposed to a thread a plug-in made.
bool is_pd_thread();
// Host time in milliseconds: Pd's logical time since the set-up.
double now_ms();

void orphan_owned_work(void* object, int64_t size);
void free_owned_work(void* object, int64_t size);
void free_clock(void* clock);
void free_queue(void* queue);

} // namespace norv_pd
