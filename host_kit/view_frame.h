// view_frame.h -- the frame a view is painted into and the picture kept of it, the same for every
// host that paints boxes through the kit.
#pragma once

#include "host_kit/boxes.h"

namespace host_kit {

// Main thread. A transparent frame of the view's size at its scale, reusing the last one when it
// fits; false when the view is too large to draw or the frame cannot be made.
bool prepare_view_frame(view& v);

// Main thread. Copies the finished frame into the view's picture; the picture's memory is kept
// between paints of the same size.
void keep_view_frame(view& v);

} // namespace host_kit
