// color.h -- an RGBA colour, four doubles in 0..1.
//
// The layout (four contiguous doubles, red first) is what the host reads and writes for colour
// attributes and drawing, so it must not change.
#pragma once

#include "host/host.h"

#include <type_traits>

namespace quaddle::mirt {

struct color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    friend bool operator==(const color&, const color&) = default;
};

static_assert(sizeof(color) == 4 * sizeof(double) && std::is_standard_layout_v<color>,
              "the host reads colours as four doubles");

inline host_color to_host_color(const color& c) { return host_color{c.red, c.green, c.blue, c.alpha}; }
inline color from_host_color(const host_color& c) { return color{c.red, c.green, c.blue, c.alpha}; }

} // namespace quaddle::mirt
