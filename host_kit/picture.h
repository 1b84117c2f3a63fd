// picture.h -- a finished frame in device pixels, as a host takes it from a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host_kit {

// 32-bit premultiplied ARGB words (cairo's ARGB32 in native byte order), row after row.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

} // namespace host_kit
