/*
 * Defines four host routines under the host's own names, so that calls from a loaded plug-in
 * arrive here first. Each one reads the shared switches and counters of hostile::host(), then
 * either answers null or passes the call on, unchanged, to the reference host's routine. A test
 * sets the switches before the call they should affect and reads the counters afterwards.
 */
#include "tests/hostile_host/hostile_host.h"

#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace hostile {

void answers::reset_counts() {
    // Only the counters go back to zero; the refusal switches keep their state, so counting can
    // restart in the middle of a hostile run.
    for (auto* n : {&background_paints, &waveform_paints, &decay_paints, &pixel_locks}) n->store(0);
}

answers& host() {
    static answers a;
    return a;
}

namespace {

// The reference host's own definition of the routine this program replaces.
template <typename Routine>
Routine reference(const char* name) {
    // RTLD_NEXT searches the objects loaded after this one. A plain call by name would reach the
    // definition below again and recurse without end.
    void* const found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "hostile host: the reference host has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Routine>(found);
}

// A null name matches nothing, so such a call is forwarded.
bool is(host_symbol* name, const char* text) { return name != nullptr && std::strcmp(name->name, text) == 0; }

} // namespace
} // namespace hostile

extern "C" {

host_gfx* host_layer_start(void* object, void* view, host_symbol* name, double width, double height) {
    static const auto next = hostile::reference<decltype(&host_layer_start)>("host_layer_start");
    const hostile::answers& h = hostile::host();
    if (h.no_layer_contexts.load() || (h.no_waveform_context.load() && hostile::is(name, "waveform"))) return nullptr;
    return next(object, view, name, width, height);
}

host_err host_layer_paint(void* object, void* view, host_symbol* name, double x, double y) {
    static const auto next = hostile::reference<decltype(&host_layer_paint)>("host_layer_paint");
    hostile::answers& h = hostile::host();
    // Counted before forwarding, so the count is of requests, whatever the host answers.
    if (hostile::is(name, "background")) ++h.background_paints;
    if (hostile::is(name, "waveform")) ++h.waveform_paints;
    if (hostile::is(name, "decay")) ++h.decay_paints;
    return next(object, view, name, x, y);
}

host_method host_object_get_method(void* object, host_symbol* name) {
    static const auto next = hostile::reference<decltype(&host_object_get_method)>("host_object_get_method");
    const hostile::answers& h = hostile::host();
    if ((h.no_getboxlayer.load() && hostile::is(name, "getboxlayer")) ||
        (h.no_getsurface.load() && hostile::is(name, "getsurface")) ||
        (h.no_setmethod.load() && hostile::is(name, "setmethod")) ||
        (h.no_gettype.load() && hostile::is(name, "gettype"))) {
        return nullptr;
    }
    return next(object, name);
}

unsigned char* host_surface_lock_pixels(void* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t* row_stride, int32_t* pixel_stride) {
    static const auto next = hostile::reference<decltype(&host_surface_lock_pixels)>("host_surface_lock_pixels");
    ++hostile::host().pixel_locks;
    return next(surface, x, y, width, height, row_stride, pixel_stride);
}

} // extern "C"
