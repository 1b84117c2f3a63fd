// view_frame.h -- the frame a view is painted into, the paint itself and the picture kept of it,
// the same for every host that paints boxes through the kit. The frame is an ARGB32 surface of
// the view's rectangle at its scale; what lies beneath the box (the patcher background) is
// transparent: the picture shows the box alone.
#pragma once

#include "host_kit/boxes.h"

namespace host_kit {

// Main thread. A transparent frame of the view's size at its scale, reusing the last one when it
// fits; false when the view is too large to draw or the frame cannot be made.
bool prepare_view_frame(view& v);

// Main thread. Copies the finished frame into the view's picture; the picture's memory is kept
// between paints of the same size.
void keep_view_frame(view& v);

// Main thread. One paint of the view: a fresh frame, the box's "paint" method drawing into it,
// the picture kept and the view's paint count raised. false when nothing was painted (no box, a
// paint of the view already running, a frame that cannot be made, which the box's console is
// told) or when the box was freed from inside its paint: the view is gone then, and so is the box.
bool paint_view_frame(view& v);

} // namespace host_kit
