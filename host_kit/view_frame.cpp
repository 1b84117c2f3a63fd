/*
 * Paints a view by running its box's "paint" method on a cairo image surface, then copies the
 * pixels into a picture that outlasts the next repaint's clearing. The frame is prepared first and
 * copied only after the drawing context is closed. A box released during its paint stays allocated
 * until the outermost paint has unwound.
 */
#include "host_kit/view_frame.h"

#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace host_kit {

bool prepare_view_frame(view& v) {
    int w = device_pixels(v.rect.width, v.scale), h = device_pixels(v.rect.height, v.scale);
    if (w > max_surface_side || h > max_surface_side) return false;
    if (!clear_surface(v.frame, w, h, clear_by::painting)) return false;
    // Lets the box draw in view units: at scale 2, x = 50 lands on pixel 100.
    cairo_surface_set_device_scale(v.frame, v.scale, v.scale);
    return true;
}

void keep_view_frame(view& v) {
    cairo_surface_flush(v.frame);
    picture& kept = v.last_frame;
    kept.width = cairo_image_surface_get_width(v.frame);
    kept.height = cairo_image_surface_get_height(v.frame);
    kept.pixels.resize(static_cast<size_t>(kept.width) * static_cast<size_t>(kept.height));
    const unsigned char* data = cairo_image_surface_get_data(v.frame);
    int stride = cairo_image_surface_get_stride(v.frame);
    // Copied row by row because cairo's stride may exceed width * 4, while the kept rows are
    // packed.
    for (int row = 0; row < kept.height; ++row)
        std::memcpy(kept.pixels.data() + static_cast<size_t>(row) * kept.width,
                    data + static_cast<size_t>(row) * stride, static_cast<size_t>(kept.width) * sizeof(uint32_t));
}

bool paint_view_frame(view& v) {
    box* b = v.owner;
    if (b == nullptr || b->released || v.painting()) return false;
    if (!prepare_view_frame(v)) {
        host_object_error(b->object, ("cannot paint a view of " + std::to_string(v.rect.width) + " x " +
                                      std::to_string(v.rect.height) + " at scale " + std::to_string(v.scale))
                                         .c_str());
        return false;
    }
    open_drawing(v.gfx, v.frame); // as a layer's context starts

    ++b->paint_depth;
    static host_symbol* paint = host_symbol_intern("paint");
    if (host_method method = host_object_get_method(b->object, paint))
        reinterpret_cast<void (*)(void*, void*)>(method)(b->object, v.handle);
    --b->paint_depth;

    cairo_destroy(v.gfx.cr);
    v.gfx.cr = nullptr;
    // With two paints nested, the inner one sees depth 1 and leaves the box; the outer sees 0 and
    // deletes it. Neither touches the view afterwards.
    if (b->released) {
        // host_box_free came from inside the paint; nobody will look at this frame.
        if (b->paint_depth == 0) delete b;
        return false;
    }
    keep_view_frame(v);
    ++v.paints;
    return true;
}

} // namespace host_kit
