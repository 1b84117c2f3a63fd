#pragma once
// The trace both scopes draw from the shown samples reduced to one vertical extent per pixel
// column (reduce_columns): one path through the columns, smoothed one of three ways, one stroke.

#include "host/host.h"
#include "source/projects/norv.scope_tilde/scope_column.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"

#include <vector>

// Where the trace goes in a layer of `height` pixels: "range"'s first value at the top edge (the
// first scope), or at the bottom edge so that higher values are drawn higher.
enum class trace_orientation { first_value_at_top, higher_values_higher };

// What the trace is drawn with.
struct scope_trace_style {
    host_color color;
    double line_width = 1.0;
    smooth_mode smoothing = smooth_mode::farthest;
    trace_orientation orientation = trace_orientation::first_value_at_top;
};

// Main thread: inside a started layer of `width` x `height`; `columns` is not empty.
void draw_scope_trace(host_gfx* g, const std::vector<ScopeColumn>& columns, double width, double height,
                      const scope_trace_style& style);
