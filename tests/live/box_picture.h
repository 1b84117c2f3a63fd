// box_picture.h -- where the scope's box and its trace are in a picture: a PNG of the box
// alone, or a screenshot of the whole window.
#pragma once

#include "tests/cli/run_zelk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace zelk::live::testing {

using zelk::cli::testing::png_picture;

// The box's default background, 0.07 0.08 0.09, in 8-bit channels.
constexpr uint32_t box_background = 0xff121417;

inline int channel_distance(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        largest =
            std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    }
    return largest;
}

struct box_area {
    int left = 0, top = 0, width = 0, height = 0; // 0 wide when no box shows
    double trace_row = -1;                        // the trace's centre in the middle column, from the box's top
    uint32_t trace_colour = 0;                    // the strongest trace pixel there
};

// The box is the largest stretch of its background colour; the trace is what differs from it.
inline box_area find_box(const png_picture& picture) {
    box_area box;
    int right = -1, bottom = -1;
    box.left = picture.width;
    box.top = picture.height;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (channel_distance(picture.at(x, y), box_background) > 2) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    box.width = right - box.left + 1;
    box.height = bottom - box.top + 1;
    int x = box.left + box.width / 2;
    double weight = 0, sum = 0;
    int strongest = 0;
    for (int y = box.top; y <= bottom; ++y) {
        int d = channel_distance(picture.at(x, y), box_background);
        if (d < 24) continue; // antialiasing fringes are not the trace
        weight += d;
        sum += d * (y - box.top + 0.5);
        if (d > strongest) {
            strongest = d;
            box.trace_colour = picture.at(x, y);
        }
    }
    box.trace_row = weight > 0 ? sum / weight : -1;
    return box;
}

} // namespace zelk::live::testing
