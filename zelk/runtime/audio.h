// audio.h -- the audio engine as the scheduler and object teardown reach it.
#pragma once

#include "zelk/runtime/kit_names.h"

namespace zelk::detail {

// Virtual time: host time (ms) at which the next block is due; infinity when audio is off.
// Main thread.
double next_virtual_block_time();
// Virtual time: processes the block that is due, on the calling thread. Main thread.
void deliver_virtual_block();
// Virtual time, audio running: the next block holds `frames` frames (1 to the vector size)
// instead of a whole vector, and is due at the end of its last frame; the blocks after it follow
// on from there. false, changing nothing, otherwise. Main thread.
bool make_next_block_short(int frames);
// Real time: stops and joins the audio thread (audio stays "running" only in virtual time).
// Main thread.
void stop_audio_thread();
// Takes an object out of the engine for good (host_dsp_free, and host_object_free in case the
// object forgot). Returns once the audio thread no longer runs any of its routines. Main thread.
void remove_audio_object(void* object);

// Real time, audio running: the time between two deliveries of audio (ms), one block or a
// wake-up's several; 0 otherwise. Main thread.
double audio_wake_period_ms();

// An external audio driver (zelk::set_external_audio) instead of the runtime's own audio
// thread. false while audio runs. Main thread.
bool set_external_driver(bool on);
// One block on the driver's thread; false when no chain of that many frames runs. No locks,
// no allocation.
bool deliver_external_block(int frames);

} // namespace zelk::detail
