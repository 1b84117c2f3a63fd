// recorded_path.h -- the current path's points as a plug-in builds it, beside cairo's own copy.
//
// Kept so that a stroke of straight lines can be drawn without cairo's stroker; cairo keeps the
// path as well and strokes whatever this cannot describe. The buffers live with the context and
// keep their capacity, so recording allocates only until they have grown to the longest path.
#pragma once

#include "host_kit/coverage_raster.h"

#include <cstddef>
#include <new>
#include <vector>

namespace host_kit {

struct recorded_path {
    std::vector<device_point> points; // user pixels, as given (after the kit's clamping)
    std::vector<size_t> starts;       // where each subpath begins in `points`
    bool straight = true;             // nothing but moves and lines since the path began
    bool lost = false;                // a point could not be kept: only cairo's copy is whole

    void clear() {
        points.clear();
        starts.clear();
        straight = true;
        lost = false;
    }
    bool usable() const { return straight && !lost; }

    void move_to(double x, double y) {
        // A move right after a move replaces it, as in cairo.
        if (!starts.empty() && starts.back() + 1 == points.size()) {
            points.back() = {x, y};
            return;
        }
        keep([&] {
            starts.push_back(points.size());
            points.push_back({x, y});
        });
    }
    void line_to(double x, double y) {
        // With no current point a line begins a subpath, as in cairo.
        if (starts.empty()) {
            move_to(x, y);
            return;
        }
        keep([&] { points.push_back({x, y}); });
    }

private:
    template <typename Add>
    void keep(Add add) {
        if (lost) return;
        try {
            add();
        } catch (const std::bad_alloc&) {
            lost = true;
        }
    }
};

} // namespace host_kit
