// box_lifecycle.cpp -- creating and freeing boxes, and the coalesced redraw that paints every
// view of a box once.
//
// Redraw requests may come from any thread; everything else here is main-thread work. The one
// piece of state other threads see is the table from instance to redraw queue element, under its
// own small lock, so a request racing with host_box_free either reaches a live queue element or
// finds nothing.
#include "host_kit/attributes.h"
#include "host_kit/boxes.h"
#include "host_kit/drivers.h"
#include "host_kit/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace host_kit {

namespace {

// Instance -> its box's redraw queue element. Any thread, under redraw_mutex().
std::mutex& redraw_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_map<void*, void*>& redraw_queues() {
    static auto* table = new std::unordered_map<void*, void*>;
    return *table;
}

void** box_slot(void* object) { return &static_cast<host_box_record*>(object)->host_private; }

// What a box of a class without a "patching_rect" default starts as: a one-line box.
constexpr host_rect fallback_rect{0.0, 0.0, 100.0, 22.0};

// The class's "patching_rect" default ("0. 0. 184 68"), or the fallback when it has none or it
// does not read as four finite numbers with a size that is not negative.
host_rect default_patching_rect(void* object) {
    host_class* cls = static_cast<host_object*>(object)->cls;
    std::string text = class_attr_default_text(cls, "patching_rect");
    double v[4];
    const char* p = text.c_str();
    for (double& value : v) {
        char* end = nullptr;
        value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value)) return fallback_rect;
        p = end;
    }
    if (v[2] < 0 || v[3] < 0) return fallback_rect;
    return host_rect{v[0], v[1], v[2], v[3]};
}

// No display shows more frames than this: a box asking faster has its requests coalesced into
// the next frame. A short burst (a new box, a resize, then its first tick) still paints at once.
constexpr double redraws_per_ms = 120.0 / 1000.0;
constexpr double redraw_burst = 8.0;

// The main-thread run of a box's redraw queue element: one paint per view, within the rate.
void run_redraw(void* object) {
    box* b = box_of(object);
    if (b == nullptr) return;
    const double now = driver::threads().now_ms();
    b->redraw_tokens = std::min(redraw_burst, b->redraw_tokens + (now - b->redraw_tokens_ms) * redraws_per_ms);
    b->redraw_tokens_ms = now;
    if (b->redraw_tokens < 1.0 - 1e-6) { // (rounding must not ask for a wait of nothing)
        // Re-arming replaces a pending request: however many come meanwhile, one paint follows.
        host_clock_delay_ms(b->redraw_clock, (1.0 - b->redraw_tokens) / redraws_per_ms);
        return;
    }
    b->redraw_tokens -= 1.0;
    // Held across the views so that a box freed by one view's paint outlives the loop.
    ++b->paint_depth;
    for (size_t i = 0; i < b->views.size() && !b->released; ++i) driver::views().paint(*b->views[i]);
    --b->paint_depth;
    if (b->released && b->paint_depth == 0) delete b;
}

} // namespace

box::~box() { views.clear(); }

view* box::find_view(void* view_handle) {
    if (view_handle == nullptr) return nullptr;
    for (auto& v : views)
        if (v->handle == view_handle) return v.get();
    return nullptr;
}

int64_t box_creation_flags(void* object) {
    box* b = box_of(object);
    return b == nullptr ? -1 : b->flags;
}

bool box_is_ready(void* object) {
    box* b = box_of(object);
    return b != nullptr && b->ready;
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

host_err host_box_new(void* object, int64_t flags, int64_t argc, const host_atom* argv) {
    // The host keeps no box text of its own: the arguments are the object's to read.
    (void)argc;
    (void)argv;
    if (object == nullptr) return 1;
    if (box_of(object) != nullptr) {
        host_object_error(object, "host_box_new: the object already has a box");
        return 1;
    }
    std::unique_ptr<box> made;
    bool in_table = false;
    // Called from the plug-in's creation routine: a failure is an answer, never an exception,
    // and leaves nothing behind.
    auto undo = [&] {
        if (in_table) {
            std::lock_guard lock(redraw_mutex());
            redraw_queues().erase(object);
        }
        if (made == nullptr) return;
        if (made->redraw_queue != nullptr) host_queue_free(made->redraw_queue);
        if (made->redraw_clock != nullptr) host_object_free(made->redraw_clock);
        made.reset();
    };
    try {
        made = std::make_unique<box>();
        made->object = object;
        made->flags = flags;
        made->redraw_tokens = redraw_burst;
        made->redraw_tokens_ms = driver::threads().now_ms();
        made->redraw_queue = host_queue_new(object, &run_redraw);
        made->redraw_clock = host_clock_new(object, &host_box_redraw);
        if (made->redraw_queue == nullptr || made->redraw_clock == nullptr ||
            add_box_view(*made, default_patching_rect(object), 1.0) == nullptr)
            throw std::bad_alloc();
        driver::work().keep_on_main_thread(made->redraw_queue);
        {
            std::lock_guard lock(redraw_mutex());
            redraw_queues()[object] = made->redraw_queue;
            in_table = true;
        }
        // An object freed without host_box_free must not leave its views and layers behind.
        on_object_free(object, [object] { host_box_free(object); });
    } catch (const std::bad_alloc&) {
        undo();
        host_object_error(object, "host_box_new: cannot make the box (out of memory)");
        return 1;
    }
    *box_slot(object) = made.release();
    return 0;
}

void host_box_free(void* object) {
    box* b = box_of(object);
    if (b == nullptr) return;
    {
        std::lock_guard lock(redraw_mutex());
        redraw_queues().erase(object);
    }
    host_queue_free(b->redraw_queue); // drops a pending redraw
    b->redraw_queue = nullptr;
    host_object_free(b->redraw_clock); // waits for a tick in flight; it finds the table entry gone
    b->redraw_clock = nullptr;
    *box_slot(object) = nullptr;
    b->magic = 0;
    if (b->paint_depth > 0) {
        b->released = true; // freed from inside its own paint: the painter deletes it
        return;
    }
    delete b;
}

void host_box_ready(void* object) {
    box* b = box_of(object);
    if (b == nullptr) return;
    b->ready = true;
    host_box_redraw(object); // a box that is ready is shown
}

void host_box_redraw(void* object) {
    if (object == nullptr) return;
    std::lock_guard lock(redraw_mutex());
    auto it = redraw_queues().find(object);
    if (it != redraw_queues().end()) host_queue_set(it->second);
}

} // extern "C"
