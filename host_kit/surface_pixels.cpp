// surface_pixels.cpp -- direct pixel access to a layer's image surface.
//
// A surface handle reads its layer's cairo surface at each call, so it stays right when the layer
// is re-made at another size. Pixels are cairo's ARGB32: one native-endian 32-bit word of
// premultiplied alpha, red, green, blue; pixel stride 4, row stride cairo's.
#include "host_kit/boxes.h"

#include <cairo.h>
#include <cstdint>

namespace {

cairo_surface_t* surface_of(void* surface_handle) {
    host_kit::layer* l = host_kit::layer_of_surface_handle(surface_handle);
    return l == nullptr ? nullptr : l->surface;
}

} // namespace

extern "C" {

int32_t host_surface_get_width(void* surface_handle) {
    cairo_surface_t* s = surface_of(surface_handle);
    return s == nullptr ? 0 : cairo_image_surface_get_width(s);
}

int32_t host_surface_get_height(void* surface_handle) {
    cairo_surface_t* s = surface_of(surface_handle);
    return s == nullptr ? 0 : cairo_image_surface_get_height(s);
}

// Only a non-empty block inside the surface can be had.
unsigned char* host_surface_lock_pixels(void* surface_handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t* row_stride, int32_t* pixel_stride) {
    cairo_surface_t* s = surface_of(surface_handle);
    if (s == nullptr || row_stride == nullptr || pixel_stride == nullptr) return nullptr;
    int64_t surface_w = cairo_image_surface_get_width(s), surface_h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t{x} + width > surface_w ||
        int64_t{y} + height > surface_h)
        return nullptr;
    // Drawing still queued by cairo must land before the caller reads.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    if (data == nullptr) return nullptr;
    int32_t stride = cairo_image_surface_get_stride(s);
    *row_stride = stride;
    *pixel_stride = 4;
    return data + static_cast<int64_t>(y) * stride + static_cast<int64_t>(x) * 4;
}

void host_surface_unlock_pixels(void* surface_handle, unsigned char* pixels) {
    (void)pixels; // the whole surface is marked: cheap, and right whatever block was locked
    // cairo may cache what it last drew from the surface; tell it the pixels changed.
    if (cairo_surface_t* s = surface_of(surface_handle)) cairo_surface_mark_dirty(s);
}

} // extern "C"
