#pragma once
// The scope's four enumerated attributes. Host-free, so the capture core and its tests name the
// choices too.

#include <cstdint>

// The values are the attributes' enum indices, in the order of their labels.
enum class scope_mode : std::int32_t { history = 0, trigger = 1 };
enum class trigger_direction : std::int32_t { up = 0, down = 1 };
enum class grid_mode : std::int32_t { off = 0, horizontal = 1, vertical = 2, horizontal_and_vertical = 3 };
enum class smooth_mode : std::int32_t { off = 0, farthest = 1, average = 2 };
