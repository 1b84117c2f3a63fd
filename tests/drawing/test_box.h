// test_box.h -- a tiny box class written directly against host.h, for testing the host's box and
// drawing services on their own. Each instance paints by calling whatever the test gave it.
#pragma once

#include "host/host.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace drawing_test {

// What one instance does when the host calls its methods. Main thread.
struct box_script {
    std::function<void(void* box, void* view)> paint;
    std::function<void(host_rect* proposal)> oksize; // none: any size is accepted
    std::vector<void*> painted_views;                // every "paint" call's view, in order
};

// The instance record: the host's header, then a pointer to the script.
struct test_box {
    host_instance_header header;
    box_script* script;
    host_color color; // "paintcolor": an attribute the host repaints for
    double plain;     // "plain": one it leaves to the object
};

// The class "drawtest.box" ("patching_rect" default 0. 0. 184 68), registered on first use.
host_class* test_box_class();

// A new instance made as a user would make it, with `script` attached (it must outlive it).
void* make_test_box(box_script& script);

// An RGBA picture pixel as cairo stores it: premultiplied 0xAARRGGBB.
constexpr uint32_t opaque(uint8_t r, uint8_t g, uint8_t b) {
    return 0xff000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
inline uint8_t alpha_of(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 24); }

inline host_symbol* sym(const char* text) { return host_symbol_intern(text); }

} // namespace drawing_test
