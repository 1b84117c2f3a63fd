#include "host_kit/view_frame.h"

#include <cairo.h>
#include <cstdint>
#include <cstring>

namespace host_kit {

bool prepare_view_frame(view& v) {
    int w = device_pixels(v.rect.width, v.scale), h = device_pixels(v.rect.height, v.scale);
    if (w > max_surface_side || h > max_surface_side) return false;
    if (!clear_surface(v.frame, w, h, clear_by::painting)) return false;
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
    for (int row = 0; row < kept.height; ++row)
        std::memcpy(kept.pixels.data() + static_cast<size_t>(row) * kept.width,
                    data + static_cast<size_t>(row) * stride, static_cast<size_t>(kept.width) * sizeof(uint32_t));
}

} // namespace host_kit
