// boxes.h -- the box and drawing side of the host kit: boxes, their views, the named
// layers cached per view, and the handles plug-ins reach them through.
//
// Not installed, not seen by plug-ins; a host paints its views through view_driver. Everything here runs on the main thread unless a comment
// says otherwise.
//
// Ownership: a box (host_box_record::host_private of its instance) owns its views; a view owns its
// layers and its frame; every view and layer owns the host object ("handle") that stands for it
// outside the runtime. Handles are freed only by the runtime, when their owner goes.
#pragma once

#include "host/host.h"
#include "host_kit/coverage_raster.h"
#include "host_kit/picture.h"
#include "host_kit/recorded_path.h"

#include <cstdint>
#include <memory>
#include <vector>

// cairo's own declarations of its two handle types, so that this header needs no cairo headers.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// A drawing context as plug-ins hold it. It lives inside the layer or view it draws into, so a
// pointer a plug-in kept stays safe to use: once the context is closed `cr` is null and every
// drawing call on it does nothing. The path and its device points are the kit's own stroke's
// buffers, kept between paints (the stroke's raster is one per thread, see exact_stroke.cpp).
struct host_gfx {
    cairo_t* cr = nullptr;
    host_kit::recorded_path path;
    std::vector<host_kit::device_point> device_points; // one subpath in device pixels
};

namespace host_kit {

struct box;
struct view;
struct layer;

// The host object that stands for a view, a layer or a layer's image surface: a block made with
// host_object_alloc of a private class, so that host_object_get_method finds its methods.
struct handle_block {
    host_object ob;
    void* target; // the view or layer it stands for
};

enum class handle_kind { view, layer, surface };

// A fresh handle of that kind for `target`, entered into the table of live handles; null when the
// host cannot make one.
handle_block* make_handle(handle_kind kind, void* target);
// Frees a handle made by make_handle; null is ignored.
void drop_handle(handle_block* handle);
// The view, layer or layer (for surfaces) a live handle of that kind stands for; null for anything
// else, including handles already dropped.
view* view_of_handle(void* handle);
layer* layer_of_handle(void* handle);
layer* layer_of_surface_handle(void* handle);

// One named layer of one box in one view.
// Invariant: when `surface` is set it is ceil(width*scale) x ceil(height*scale) device pixels
// with device scale `scale`, so contexts on it draw in user pixels.
struct layer {
    host_symbol* name = nullptr;
    cairo_surface_t* surface = nullptr;
    double width = 0, height = 0, scale = 0; // what `surface` was made for
    bool valid = false;                      // false: the next start hands out a cleared context
    bool size_error_posted = false;          // one console line per unmakeable size, not per paint
    host_gfx gfx;                            // open from start to end (or forever, if never ended)
    handle_block* handle = nullptr;          // "zelk.layer"
    handle_block* surface_handle = nullptr;  // "zelk.surface"

    layer() = default;
    layer(const layer&) = delete;
    layer& operator=(const layer&) = delete;
    ~layer();
    void close_context();
};

// One view of a box: the patching view, or a presentation view added later.
struct view {
    box* owner = nullptr;
    host_rect rect{};                           // the box in this view; width and height in user pixels
    double scale = 1;                           // device pixels per user pixel; always finite and > 0
    handle_block* handle = nullptr;             // "zelk.view"; what plug-ins and zelk.h callers hold
    std::vector<std::unique_ptr<layer>> layers; // in the order first started
    cairo_surface_t* frame = nullptr;           // the frame being painted (kept for reuse between paints)
    host_gfx gfx;                               // the frame's context; open only while painting
    picture last_frame;                         // the last finished frame; never a paint in progress
    int64_t paints = 0;
    // Late paints, counted once a host asks (late_after_ms > 0): a paint that comes more than
    // late_after_ms after the previous one, or after counting began, is late.
    double late_after_ms = 0;
    double last_paint_ms = 0;
    int64_t late_paints = 0;

    view() = default;
    view(const view&) = delete;
    view& operator=(const view&) = delete;
    ~view();
    bool painting() const { return gfx.cr != nullptr; }
    // Inline: the capturers' per-sample invalidation goes through here.
    layer* find_layer(host_symbol* name) {
        for (auto& l : layers)
            if (l->name == name) return l.get();
        return nullptr;
    }
};

// The host's state of one box.
// Invariant: while the box is alive, its instance's host_box_record::host_private points here and
// `object` points back; `magic` tells a box from anything else found in that field.
struct box {
    static constexpr uint32_t live_magic = 0x7a6b6f78;
    uint32_t magic = live_magic;
    void* object = nullptr;
    int64_t flags = 0;            // creation flags as given to host_box_new
    bool ready = false;           // host_box_ready was called
    void* redraw_queue = nullptr; // the host queue element all redraw requests coalesce into
    void* redraw_clock = nullptr; // re-requests a redraw that had to wait for the display rate
    // Paints the box may make at once (a token bucket refilled at the display rate), as of
    // redraw_tokens_ms: a burst of paints goes through, a steady stream is held to the rate.
    double redraw_tokens = 0;
    double redraw_tokens_ms = 0;
    std::vector<std::unique_ptr<view>> views; // views[0]: the patching view
    // Every layer of every view by name, in one flat array: invalidating a name in all views
    // (per sample, from the capturers) is a scan of adjacent pairs, no pointer chasing.
    struct named_layer {
        host_symbol* name;
        layer* target;
    };
    std::vector<named_layer> all_layers;
    // A name whose layers are invalid in every view, or null: the capturers invalidate the same
    // layer once per sample, and all but the first call after a paint then find nothing to do.
    // Cleared whenever one of the box's layers becomes valid.
    host_symbol* invalid_everywhere = nullptr;
    int paint_depth = 0;   // > 0 while one of its views paints
    bool released = false; // host_box_free came during a paint; the painter deletes the box

    box() = default;
    box(const box&) = delete;
    box& operator=(const box&) = delete;
    ~box();
    view* find_view(void* view_handle);
};

// The live box of an instance, or null (no box, freed box, or not an instance). Cheap: one load
// and two compares, no lookup; inline, as every layer call starts here.
inline box* box_of(void* object) {
    if (object == nullptr) return nullptr;
    auto* b = static_cast<box*>(static_cast<host_box_record*>(object)->host_private);
    if (b == nullptr || b->magic != box::live_magic || b->object != object) return nullptr;
    return b;
}

// Creates a view of `b` with that rectangle and scale and appends it; null when the handle cannot
// be made.
view* add_box_view(box& b, const host_rect& rect, double scale);

// The views of a box; view 0 is the patching view made with the box. null past the end.
void* box_view(void* object, int index = 0);
int box_view_count(void* object);
// Adds a view (a presentation view) with its own rectangle and device scale factor.
void* add_view(void* object, const host_rect& rect, double scale);
// Resizes the box as a user dragging its corner would; returns the rectangle the box took.
host_rect set_box_size(void* object, double width, double height);

// Resizes the box: the proposal (the size in `rect`) goes through the object's "oksize", the box
// takes the result, every view follows (only `only`, when given), and a redraw is requested.
// `rect` comes back as the resulting rectangle of the patching view (of `only`). false when the
// result cannot be taken (non-finite or negative size), with a console error; the box then keeps
// its size. The box may be gone afterwards if "oksize" freed it: check box_of again.
bool resize_box(box& b, host_rect& rect, view* only);

// The patching rectangle of a box (view 0), for the "patching_rect" attribute; false when the
// object has no box.
bool box_patching_rect(void* object, host_rect* rect);

// The creation flags the box was made with, or -1 when the object has no box.
int64_t box_creation_flags(void* object);

// Whether host_box_ready was called for the box.
bool box_is_ready(void* object);

// Device pixels for a length in user pixels at a scale: ceil, forgiving rounding noise; 0 for
// anything that is not a positive finite length, max_surface_side + 1 for anything too long.
int device_pixels(double length, double scale);

// How a surface that is kept is cleared. Painting it clear tells cairo that it is, which makes
// the first composite onto it a plain copy: right for a view's frame, which starts with one.
// Zeroing its bytes is cheaper, and a stroke onto a surface cairo does not know to be clear
// measures faster too: right for a layer, which starts with drawing.
enum class clear_by { painting, zero_bytes };

// Makes `surface` a transparent ARGB32 image of that many device pixels: the one it holds is
// cleared when it already has that size, otherwise replaced. false, with `surface` null, when
// cairo cannot make it.
bool clear_surface(cairo_surface_t*& surface, int device_w, int device_h, clear_by how);

// Opens `gfx` on `surface` (whose device scale is already set) as plug-ins are given it: opaque
// black, lines 1 pixel wide, an empty path.
void open_drawing(host_gfx& gfx, cairo_surface_t* surface);

// Largest surface side cairo's image backend takes.
constexpr int max_surface_side = 32767;

} // namespace host_kit
