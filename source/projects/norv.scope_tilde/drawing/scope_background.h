#pragma once
// The background both scopes draw: a rounded fill and the optional grid of division lines.

#include "host/host.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"

#include <cstdint>

// What the background is drawn with, read from the scope's attributes.
struct scope_background_style {
    host_color fill;         // the background colour for the active state
    host_color lines;        // the grid colour for the active state
    double corner = 0.0;     // "rounded"
    double line_width = 1.0; // "grid_line_width"
    grid_mode grid = grid_mode::off;
    std::int32_t time_divisions = 4;  // vertical lines across the width
    std::int32_t value_divisions = 3; // horizontal lines down the height
};

// Main thread: inside a started layer of `width` x `height`.
void draw_scope_background(host_gfx* g, double width, double height, const scope_background_style& style);
