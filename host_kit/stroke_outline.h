// stroke_outline.h -- the outline of a stroked polyline as cairo strokes it, as polygons.
//
// Butt caps and miter joins (a bevel beyond the miter limit). Each segment is its rectangle, each
// turn its join's wedge on the outer side; where neighbouring rectangles overlap on the inner side
// of a turn the overlap is taken away once, so that summing the polygons' areas counts every point
// of the stroke once. Only segments further apart along the path (the folds of a dense zigzag)
// can still overlap each other; the raster clamps what they add.
#pragma once

#include "host_kit/coverage_raster.h"

#include <cstddef>

namespace host_kit {

// Adds the stroke of the polyline through `points` (device pixels), `half_width` to each side, to
// `raster`. Consecutive equal points are one point; fewer than two distinct points draw nothing.
void stroke_polyline(const device_point* points, size_t count, double half_width, double miter_limit,
                     coverage_raster& raster);

} // namespace host_kit
