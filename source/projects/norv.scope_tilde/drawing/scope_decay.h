#pragma once
// The fading trail both scopes draw behind the trace: at every paint each pixel of the decay
// layer is darkened by the time since the previous fade and raised to the current trace pixel,
// and the decay layer is composited instead of the trace layer.

#include "host/host.h"

#include <cstdint>

// Main thread: at a paint of `view`, after the trace layer is drawn. `last_decay_ns` is the time
// of the previous fade, shared by all views of the box; it advances only when a fade is done.
void paint_decay_layer(void* box, void* view, host_symbol* trace_layer, host_symbol* decay_layer, const host_rect& rect,
                       double decay_time_ms, std::int64_t& last_decay_ns);
