// host_time.h -- the host clock in both modes, and the main thread.
#pragma once

#include "host_kit/drivers.h" // main_thread_or_error: the kit checks the thread through zelk's
#include "zelk/runtime/kit_names.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>

namespace zelk::detail {

// The thread that loaded the runtime, or a thread serving a turn lent by it (see
// lend_main_turn). Any thread.
bool on_main_thread();
// The calling thread serves a lent turn from now on (true) or no longer (false).
void play_main_thread(bool on);

clock_mode time_mode(); // Any thread.
// Host time in ms; continuous across mode switches. Any thread.
double host_now_ms();
// Host time in ns, the platform counter. Any thread.
int64_t host_now_ns();
// Virtual time only: moves the clock (never backwards). Main thread.
void set_virtual_now(double ms);
// Switches the time base, keeping host time continuous. Main thread, with no clock thread running.
void switch_time_mode(clock_mode mode);

} // namespace zelk::detail
