#pragma once
// The trigger markers the bench-trigger scopes draw over their traces: the level, as an arrow at
// the right edge and a dashed line across, on the trigger source's own scale; and the trigger
// position, as a line down the whole height with a notch at the top, in a colour of its own so
// that it never hides in a grid line, with the part before it optionally shaded.

#include "host/host.h"

// What the markers are drawn with.
struct scope_trigger_marker_style {
    host_color color{1.0, 0.62, 0.12, 1.0};
    double line_width = 1.0;
};

// Main thread: inside a started layer. The level at `level` (normalised: 0 at the bottom of the
// strip from `top` down `height` pixels, 1 at its top); outside 0..1 only the arrow is drawn, at
// the nearer edge, so a level off the scale still shows where it lies. A NaN draws nothing.
void draw_trigger_level(host_gfx* g, double width, double top, double height, double level,
                        const scope_trigger_marker_style& style);

// Main thread: inside a started layer of `width` x `height`. The trigger at `fraction` of the
// width; `shade` fills the part before it with the marker colour, faint.
void draw_trigger_position(host_gfx* g, double width, double height, double fraction, bool shade,
                           const scope_trigger_marker_style& style);
