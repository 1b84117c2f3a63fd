// view_paint.cpp -- zelk's side of painting a view: the kit paints it (host_kit/view_frame.h:
// a fresh frame, the box's "paint", the finished picture, so a paint in progress is never seen);
// zelk counts the paints that came late, and answers what its programs ask of a view.
#include "zelk/runtime/view_paint.h"

#include "host_kit/boxes.h"
#include "host_kit/view_frame.h"
#include "zelk/runtime/zelk.h"

#include <atomic>
#include <cmath>
#include <string>

namespace zelk::detail {

namespace {

std::atomic<bool> painting{true};

} // namespace

bool boxes_painted() { return painting.load(std::memory_order_relaxed); }

void paint_one_view(view& v) {
    if (!host_kit::paint_view_frame(v)) return;
    if (v.late_after_ms > 0) {
        const double now = zelk::now_ms();
        if (now - v.last_paint_ms > v.late_after_ms) ++v.late_paints;
        v.last_paint_ms = now;
    }
}

} // namespace zelk::detail

using namespace zelk::detail;

namespace zelk {

void set_boxes_painted(bool painted) { painting.store(painted, std::memory_order_relaxed); }

void paint_view(void* view_handle) {
    view* v = view_of_handle(view_handle);
    if (v == nullptr) {
        host_object_error(nullptr, "paint_view: not a view");
        return;
    }
    paint_one_view(*v);
}

int64_t paint_count(void* view_handle) {
    view* v = view_of_handle(view_handle);
    return v == nullptr ? 0 : v->paints;
}

void count_late_paints(void* view_handle, double after_ms) {
    view* v = view_of_handle(view_handle);
    if (v == nullptr || !(after_ms > 0) || !std::isfinite(after_ms)) {
        host_object_error(nullptr, "count_late_paints: needs a view and a positive time");
        return;
    }
    v->late_after_ms = after_ms;
    v->last_paint_ms = zelk::now_ms();
    v->late_paints = 0;
}

int64_t late_paint_count(void* view_handle) {
    view* v = view_of_handle(view_handle);
    return v == nullptr ? 0 : v->late_paints;
}

image view_image(void* view_handle) {
    view* v = view_of_handle(view_handle);
    if (v == nullptr) return image{};
    return image{v->last_frame.width, v->last_frame.height, v->last_frame.pixels};
}

void set_view_scale(void* view_handle, double scale) {
    view* v = view_of_handle(view_handle);
    if (v == nullptr) {
        host_object_error(nullptr, "set_view_scale: not a view");
        return;
    }
    void* object = v->owner->object;
    if (!(scale > 0) || !std::isfinite(scale)) {
        host_object_error(
            object, ("set_view_scale: the scale must be a positive number, not " + std::to_string(scale)).c_str());
        return;
    }
    if (v->painting()) {
        host_object_error(object, "set_view_scale: the view is painting");
        return;
    }
    if (scale == v->scale) return;
    v->scale = scale; // every layer of the view is redrawn at its next start
    host_box_redraw(object);
}

} // namespace zelk
