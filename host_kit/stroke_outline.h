// stroke_outline.h -- the outline of a stroked polyline as cairo strokes it, as polygons.
//
// Butt caps and miter joins (a bevel beyond the miter limit). A run of segments whose joins turn
// gently enough is one closed outline: its two sides meet at each join in the miter's tip (or the
// bevel's corners) outside and where the inner edges cross inside, so every point of the run is
// covered once. A join too sharp for that (its inner crossing lies beyond a segment's end) ends
// the run: the segments meet there as rectangles, with the join's wedge added and the rectangles'
// overlap taken away once. Only pieces further apart along the path (the folds of a dense zigzag,
// crossings) can still overlap each other; the raster clamps what they add.
#pragma once

#include "host_kit/coverage_raster.h"

#include <cstddef>

namespace host_kit {

// Adds the stroke of the polyline through `points` (device pixels), `half_width` to each side, to
// `raster`. Consecutive equal points are one point; fewer than two distinct points draw nothing.
void stroke_polyline(const device_point* points, size_t count, double half_width, double miter_limit,
                     coverage_raster& raster);

} // namespace host_kit
