#include "source/projects/norv.scope_tilde/drawing/scope_decay.h"

#include "framework/host_method_call.h"
#include "host/platform.h"
#include "source/projects/norv.scope_tilde/drawing/scope_decay_fade.h"

#include <algorithm>

namespace {

using get_box_layer_method = void*(void* view, void* box, host_symbol* layer_name);
using get_surface_method = void*(void* layer);

// Interned once, on first use from whichever thread.
host_symbol* getboxlayer_symbol() {
    static host_symbol* const s = host_symbol_intern("getboxlayer");
    return s;
}

host_symbol* getsurface_symbol() {
    static host_symbol* const s = host_symbol_intern("getsurface");
    return s;
}

// The image surface of the box's named layer in this view, or null when the host does not
// offer the methods to reach it.
void* layer_surface(void* view, void* box, host_symbol* layer_name) {
    const auto get_box_layer = quaddle::mirt::find_host_method<get_box_layer_method>(view, getboxlayer_symbol());
    if (get_box_layer == nullptr) return nullptr;
    void* const layer = get_box_layer(view, box, layer_name);
    const auto get_surface = quaddle::mirt::find_host_method<get_surface_method>(layer, getsurface_symbol());
    if (get_surface == nullptr) return nullptr;
    return get_surface(layer);
}

std::int64_t monotonic_now_ns() {
    return monotonic_nanoseconds(platform_monotonic_counter(), platform_monotonic_frequency());
}

} // namespace

void paint_decay_layer(void* box, void* view, host_symbol* trace_layer, host_symbol* decay_layer, const host_rect& rect,
                       double decay_time_ms, std::int64_t& last_decay_ns) {
    host_gfx* const g = host_layer_start(box, view, decay_layer, rect.width, rect.height);
    if (g != nullptr) {
        // New or invalidated (only a resize does that): start from transparent black. The layer is
        // never ended; its pixels are reached through its surface below, and the host keeps them
        // and reports the layer valid until the next invalidation.
        const host_color clear{0.0, 0.0, 0.0, 0.0};
        host_gfx_set_source_rgba(g, &clear);
        host_gfx_rectangle_fill_fast(g, 0.0, 0.0, rect.width, rect.height);
    }

    void* const trace_surface = layer_surface(view, box, trace_layer);
    void* const decay_surface = trace_surface != nullptr ? layer_surface(view, box, decay_layer) : nullptr;
    if (decay_surface != nullptr) {
        // The two layers usually have the box's size, but the trace layer keeps its old one
        // while it is not redrawn (its drawing may have been refused): fade only where both are.
        const std::int32_t w = std::min(host_surface_get_width(trace_surface), host_surface_get_width(decay_surface));
        const std::int32_t h = std::min(host_surface_get_height(trace_surface), host_surface_get_height(decay_surface));
        pixel_block trace{};
        pixel_block decay{};
        trace.pixels = host_surface_lock_pixels(trace_surface, 0, 0, w, h, &trace.row_stride, &trace.pixel_stride);
        decay.pixels = host_surface_lock_pixels(decay_surface, 0, 0, w, h, &decay.row_stride, &decay.pixel_stride);
        if (trace.pixels != nullptr && decay.pixels != nullptr) {
            const std::int64_t now = monotonic_now_ns();
            fade_toward_trace(trace, decay, w, h, decay_fade_factor(now - last_decay_ns, decay_time_ms));
            last_decay_ns = now;
        }
        // A block the host could not hand out is skipped: no fade, and the clock is not advanced.
        if (trace.pixels != nullptr) host_surface_unlock_pixels(trace_surface, trace.pixels);
        if (decay.pixels != nullptr) host_surface_unlock_pixels(decay_surface, decay.pixels);
    }
    host_layer_paint(box, view, decay_layer, 0.0, 0.0);
}
