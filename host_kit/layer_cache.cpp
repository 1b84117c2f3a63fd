// layer_cache.cpp -- named layers, cached per box and view between paints.
//
// A layer is drawn only when it is new, invalidated, or asked for at another size or scale;
// otherwise host_layer_start answers null and the cached pixels are composited again. The
// invalidation that capturers issue for every sample is, after the first since a paint, one load
// and a compare beyond finding the box: no look-up, no scan.
#include "host_kit/boxes.h"

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace host_kit {

layer::~layer() {
    close_context();
    if (surface != nullptr) cairo_surface_destroy(surface);
    drop_handle(handle);
    drop_handle(surface_handle);
}

void layer::close_context() {
    if (gfx.cr == nullptr) return;
    cairo_destroy(gfx.cr);
    gfx.cr = nullptr;
    if (surface != nullptr) cairo_surface_flush(surface);
}

bool clear_surface(cairo_surface_t*& surface, int device_w, int device_h, clear_by how) {
    if (surface != nullptr && cairo_image_surface_get_width(surface) == device_w &&
        cairo_image_surface_get_height(surface) == device_h) {
        if (how == clear_by::zero_bytes) {
            cairo_surface_flush(surface);
            std::memset(cairo_image_surface_get_data(surface), 0,
                        static_cast<size_t>(cairo_image_surface_get_stride(surface)) * static_cast<size_t>(device_h));
            cairo_surface_mark_dirty(surface);
            return true;
        }
        cairo_t* clear = cairo_create(surface);
        cairo_set_operator(clear, CAIRO_OPERATOR_CLEAR);
        cairo_paint(clear);
        cairo_destroy(clear);
        return true;
    }
    if (surface != nullptr) cairo_surface_destroy(surface);
    surface = nullptr;
    // New image surfaces start zero-filled: transparent black.
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device_w, device_h);
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(made);
        return false;
    }
    surface = made;
    return true;
}

int device_pixels(double length, double scale) {
    if (!(length > 0) || !(scale > 0) || !std::isfinite(length * scale)) return 0;
    // 184 * 1.1 is 202.40000000000003: noise in the last bits must not add a pixel.
    double device = std::ceil(length * scale - 1e-9);
    if (device > max_surface_side) return max_surface_side + 1;
    return static_cast<int>(device);
}

} // namespace host_kit

using namespace host_kit;

namespace {

// The length a layer is kept at: what the caller asked for, or 0 for what no surface can have.
double layer_length(double requested) { return (requested > 0 && std::isfinite(requested)) ? requested : 0.0; }

layer* new_layer(view& v, host_symbol* name) {
    auto made = std::make_unique<layer>();
    made->name = name;
    made->handle = make_handle(handle_kind::layer, made.get());
    made->surface_handle = make_handle(handle_kind::surface, made.get());
    if (made->handle == nullptr || made->surface_handle == nullptr) return nullptr;
    v.owner->all_layers.reserve(v.owner->all_layers.size() + 1);
    v.layers.push_back(std::move(made));
    layer* added = v.layers.back().get();
    v.owner->all_layers.push_back(box::named_layer{name, added});
    return added;
}

// Gives the layer a transparent surface of the size and scale asked for, reusing the one it has
// when the pixel size is the same. false when cairo cannot make it.
bool prepare_surface(layer& l, double width, double height, double scale, int device_w, int device_h) {
    l.close_context();
    if (!clear_surface(l.surface, device_w, device_h, clear_by::zero_bytes)) return false;
    cairo_surface_set_device_scale(l.surface, scale, scale);
    l.width = width;
    l.height = height;
    l.scale = scale;
    return true;
}

struct located {
    box* b = nullptr;
    view* v = nullptr;
};

located locate(void* object, void* view_handle) {
    located at;
    at.b = box_of(object);
    if (at.b != nullptr) at.v = at.b->find_view(view_handle);
    return at;
}

} // namespace

extern "C" {

host_gfx* host_layer_start(void* object, void* view_handle, host_symbol* name, double width, double height) {
    located at = locate(object, view_handle);
    if (at.v == nullptr || name == nullptr) return nullptr;
    view& v = *at.v;
    layer* l = v.find_layer(name);
    if (l == nullptr) {
        try { // called by the plug-in's paint: out of memory is "nothing to draw", not an exception
            l = new_layer(v, name);
        } catch (const std::bad_alloc&) {
            l = nullptr;
        }
        if (l == nullptr) return nullptr;
    }

    double w = layer_length(width), h = layer_length(height);
    bool same_size = l->surface != nullptr && l->width == w && l->height == h && l->scale == v.scale;
    if (l->valid && same_size) return nullptr;

    int device_w = device_pixels(w, v.scale), device_h = device_pixels(h, v.scale);
    if (device_w > max_surface_side || device_h > max_surface_side ||
        !prepare_surface(*l, w, h, v.scale, device_w, device_h)) {
        if (!l->size_error_posted) {
            std::string text = std::string("layer \"") + name->name + "\": cannot make a surface of " +
                               std::to_string(w) + " x " + std::to_string(h) + " at scale " + std::to_string(v.scale);
            host_object_error(object, text.c_str());
            l->size_error_posted = true;
        }
        return nullptr;
    }
    l->size_error_posted = false;
    open_drawing(l->gfx, l->surface);
    // Valid from now on, ended or not: a layer that is never ended keeps its pixels.
    l->valid = true;
    v.owner->invalid_everywhere = nullptr;
    return &l->gfx;
}

host_err host_layer_end(void* object, void* view_handle, host_symbol* name) {
    located at = locate(object, view_handle);
    if (at.v == nullptr || name == nullptr) return 1;
    layer* l = at.v->find_layer(name);
    if (l == nullptr || l->gfx.cr == nullptr) return 1;
    l->close_context();
    return 0;
}

host_err host_layer_paint(void* object, void* view_handle, host_symbol* name, double x, double y) {
    located at = locate(object, view_handle);
    if (at.v == nullptr || name == nullptr || !at.v->painting()) return 1;
    if (!std::isfinite(x) || !std::isfinite(y)) return 1;
    layer* l = at.v->find_layer(name);
    if (l == nullptr || l->surface == nullptr) return 1;
    cairo_t* cr = at.v->gfx.cr;
    // The plug-in's own source and operator survive the composite.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, l->surface, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
    return 0;
}

host_err host_layer_invalidate(void* object, void* view_handle, host_symbol* name) {
    box* b = box_of(object);
    if (b == nullptr || name == nullptr) return 1;
    if (view_handle != nullptr) {
        view* v = b->find_view(view_handle);
        if (v == nullptr) return 1;
        if (layer* l = v->find_layer(name)) l->valid = false;
        return 0;
    }
    if (b->invalid_everywhere == name) return 0;
    for (const box::named_layer& entry : b->all_layers)
        if (entry.name == name) entry.target->valid = false;
    b->invalid_everywhere = name;
    return 0;
}

} // extern "C"
