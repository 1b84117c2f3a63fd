// exact_stroke.h -- the kit's own stroke of straight paths, for the calls cairo would draw alike.
#pragma once

struct host_gfx;

namespace host_kit {

// Strokes the recorded path of `gfx` with exact-area coverage when the path and the context's
// state are ones this draws as cairo's stroke would (straight lines, a solid colour, OVER, butt
// caps, miter joins, no dash, no clip, a uniform scale onto the kit's ARGB32 image). true when it
// drew; false, touching nothing, when cairo should stroke instead. Either way the caller clears
// the path.
bool stroke_exactly(host_gfx& gfx);

} // namespace host_kit
