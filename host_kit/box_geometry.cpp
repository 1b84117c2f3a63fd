// box_geometry.cpp -- where a box sits in each of its views, and how big it is.
//
// Each view has its own rectangle. A resize proposal goes through the object's "oksize" first;
// the size the object leaves in the proposal is the one the box takes.
#include "host_kit/boxes.h"
#include "host_kit/notifications.h"

#include <cairo.h>
#include <cmath>
#include <string>

namespace host_kit {

namespace {

using oksize_routine = void* (*)(void*, host_rect*);

// std::to_string prints six decimals, so 120 by 22.5 reads "120.000000 x 22.500000" in the
// console.
std::string size_text(double width, double height) { return std::to_string(width) + " x " + std::to_string(height); }

} // namespace

// The box owns the view. Since b.views holds unique_ptrs, the returned pointer stays valid when
// later views make the vector grow. If no handle can be made, the half-built view is destroyed and
// the box is left unchanged. Scale and rectangle are not checked here; add_view does that before
// calling.
view* add_box_view(box& b, const host_rect& rect, double scale) {
    auto made = std::make_unique<view>();
    made->owner = &b;
    made->rect = rect;
    made->scale = scale;
    made->handle = make_handle(handle_kind::view, made.get());
    if (made->handle == nullptr) return nullptr;
    b.views.push_back(std::move(made));
    return b.views.back().get();
}

bool resize_box(box& b, host_rect& rect, view* only) {
    void* object = b.object;
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        host_object_error(object, ("cannot resize the box to " + size_text(rect.width, rect.height)).c_str());
        return false;
    }
    // With `only` null, the patching view supplies the position in the proposal and the rectangle
    // handed back.
    view& reference = only != nullptr ? *only : *b.views.front();
    host_rect proposal{reference.rect.x, reference.rect.y, rect.width, rect.height};
    static host_symbol* oksize = host_symbol_intern("oksize");
    // A class without "oksize" skips this step, so the requested size itself goes on to the checks
    // below.
    if (host_method method = host_object_get_method(object, oksize))
        reinterpret_cast<oksize_routine>(method)(object, &proposal);
    // "oksize" is plug-in code and may free the box, so neither `b` nor `reference` may be read
    // until this comparison has passed.
    if (box_of(object) != &b) return false; // the object let go of its box while sizing
    if (!std::isfinite(proposal.width) || !std::isfinite(proposal.height) || proposal.width < 0 ||
        proposal.height < 0) {
        host_object_error(
            object,
            ("\"oksize\" answered a size the box cannot take: " + size_text(proposal.width, proposal.height)).c_str());
        return false;
    }
    // Only the size is copied, so each view keeps its own x and y even if "oksize" changed them in
    // the proposal.
    for (auto& v : b.views) {
        if (only != nullptr && v.get() != only) continue;
        v->rect.width = proposal.width;
        v->rect.height = proposal.height;
    }
    // The caller's rectangle is overwritten whole: a request of {0, 0, 100, 20} for a box at 30,
    // 40 comes back as {30, 40, 100, 20} when "oksize" leaves it alone.
    rect = reference.rect;
    host_box_redraw(object);
    return true;
}

bool box_patching_rect(void* object, host_rect* rect) {
    box* b = box_of(object);
    if (b == nullptr || rect == nullptr) return false;
    *rect = b->views.front()->rect;
    return true;
}

// Dropping the handle removes it from the live table, after which view_of_handle answers null for
// it.
view::~view() {
    layers.clear();
    if (gfx.cr != nullptr) cairo_destroy(gfx.cr);
    if (frame != nullptr) cairo_surface_destroy(frame);
    drop_handle(handle);
}

} // namespace host_kit

using namespace host_kit;

extern "C" host_err host_box_rect_for_view(void* object, void* view_handle, host_rect* rect) {
    box* b = box_of(object);
    if (b == nullptr || rect == nullptr) return 1;
    // No view: the patching view, where the box was made.
    view* v = view_handle == nullptr ? b->views.front().get() : b->find_view(view_handle);
    if (v == nullptr) return 1;
    *rect = v->rect;
    return 0;
}

// Null outside a paint, so callers must ask again in each paint rather than keep the pointer.
extern "C" host_gfx* host_view_graphics(void* view_handle) {
    view* v = view_of_handle(view_handle);
    return (v != nullptr && v->painting()) ? &v->gfx : nullptr;
}

namespace host_kit {

// Index 0 is the patching view; later ones follow in the order they were added.
void* box_view(void* object, int index) {
    box* b = box_of(object);
    if (b == nullptr || index < 0 || static_cast<size_t>(index) >= b->views.size()) return nullptr;
    return b->views[static_cast<size_t>(index)]->handle;
}

int box_view_count(void* object) {
    box* b = box_of(object);
    return b == nullptr ? 0 : static_cast<int>(b->views.size());
}

void* add_view(void* object, const host_rect& rect, double scale) {
    box* b = box_of(object);
    if (b == nullptr) {
        host_object_error(nullptr, "add_view: the object has no box");
        return nullptr;
    }
    // Written as !(scale > 0) so that NaN, which fails every comparison, is refused too.
    if (!(scale > 0) || !std::isfinite(scale)) {
        host_object_error(object,
                          ("add_view: the scale must be a positive number, not " + std::to_string(scale)).c_str());
        return nullptr;
    }
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height) ||
        rect.width < 0 || rect.height < 0) {
        host_object_error(object, "add_view: the rectangle needs finite numbers and a size of 0 or more");
        return nullptr;
    }
    view* v = add_box_view(*b, rect, scale);
    if (v == nullptr) return nullptr;
    host_box_redraw(object);
    return v->handle;
}

host_rect set_box_size(void* object, double width, double height) {
    box* b = box_of(object);
    if (b == nullptr) {
        host_object_error(nullptr, "set_box_size: the object has no box");
        return host_rect{};
    }
    host_rect rect{0, 0, width, height};
    if (!resize_box(*b, rect, nullptr)) {
        // Stays all zeros if the box is gone, because box_patching_rect then writes nothing.
        host_rect kept{};
        box_patching_rect(object, &kept); // the box may be gone if "oksize" freed it
        return kept;
    }
    static host_symbol* patching_rect = host_symbol_intern("patching_rect");
    // resize_box only redraws, so the change is announced here. `rect` is a local copy, so
    // returning it does not touch the box after listeners have run.
    notify_attr_modified(object, patching_rect);
    return rect;
}

} // namespace host_kit
