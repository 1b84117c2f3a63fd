// view_driver.h -- how a box's redraw reaches the host's views.
#pragma once

namespace host_kit {

struct view;

class view_driver {
public:
    virtual ~view_driver() = default;
    // Paints one view of a box now (a redraw that fell due paints each view of the box in turn):
    // a frame of the view's size, the box's "paint" method, then the finished frame is the
    // host's to show. A paint requested while the same view paints is ignored. The box may be
    // freed by its own paint (box::released). Main thread.
    virtual void paint(view& v) = 0;
};

} // namespace host_kit
