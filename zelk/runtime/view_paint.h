// view_paint.h -- zelk's painting of a box's views.
#pragma once

#include "host_kit/boxes.h"
#include "zelk/runtime/kit_names.h"

namespace zelk::detail {

// Paints one view now: a fresh frame, the box's "paint" method, then the finished frame becomes
// the view's picture. A paint requested while the same view paints is ignored. Main thread.
void paint_one_view(host_kit::view& v);

// Whether the boxes' repaints paint (zelk::set_boxes_painted). Any thread.
bool boxes_painted();

} // namespace zelk::detail
