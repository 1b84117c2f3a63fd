// inlet_signals.h -- the signal inlets past the first of a box with more than two: a test signal
// for inlet K from --inlet 'K=SIGNAL', else channel K of the --input file. The last inlet stays
// the trigger inlet, fed as before. Main thread.
#pragma once

#include "zelk/cli/run/inlet_feed.h"
#include "zelk/cli/text/test_signal.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

// --inlet 'K=SIGNAL'.
struct inlet_signal {
    int inlet = 2; // from 1, as the box numbers its inlets
    test_signal signal;
};

// Reads 'K=SIGNAL'; throws usage_error naming --inlet.
inlet_signal parse_inlet_signal(const std::string& text);

// The most file channels read for the inlets past the first: the most channels a scope has.
inline constexpr int most_inlet_channels = 8;

// Connects inlets 2 to N-1 of `object` (N its signal inlets): each --inlet signal, else channel K
// of the input file from `file_channels` (channel 2 first), else leaves the inlet unconnected.
// Returns what each of them was fed, inlet 2 first (none: unconnected), for the measurements.
// Throws usage_error, before connecting anything, for an --inlet the box has not got or that
// names the first or the trigger inlet.
std::vector<std::optional<inlet_feed>> connect_inlet_signals(void* object, const std::string& class_name,
                                                             const std::vector<inlet_signal>& signals,
                                                             const std::vector<inlet_feed>& file_channels,
                                                             double sample_rate);

} // namespace zelk::cli
