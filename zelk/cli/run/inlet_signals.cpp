/*
 * Checks all the --inlet requests against the box's inlet count first, so a bad one throws while
 * the object is still untouched. A second pass then picks a feed for each inlet between the first
 * and the last, connects it and records it for the caller.
 */
#include "zelk/cli/run/inlet_signals.h"

#include "zelk/cli/text/usage_error.h"
#include "zelk/runtime/zelk.h"

namespace zelk::cli {

std::vector<std::optional<inlet_feed>> connect_inlet_signals(void* object, const std::string& class_name,
                                                             const std::vector<inlet_signal>& signals,
                                                             const std::vector<inlet_feed>& file_channels,
                                                             double sample_rate) {
    const int inlets = zelk::inlet_count(object);
    for (const inlet_signal& s : signals) {
        if (s.inlet == 1) throw usage_error("--inlet 1=...: the first inlet takes --input or --signal");
        if (s.inlet > inlets)
            throw usage_error("--inlet " + std::to_string(s.inlet) + "=...: " + class_name + " has " +
                              std::to_string(inlets) + " signal inlets");
        if (s.inlet == inlets)
            throw usage_error("--inlet " + std::to_string(s.inlet) + "=...: the last inlet of " + class_name +
                              " is its trigger inlet; feed it with --trigger or --trigger-input");
    }
    std::vector<std::optional<inlet_feed>> fed;
    // A box with two inlets or fewer skips this loop and gets an empty result.
    for (int k = 2; k < inlets; ++k) {
        const inlet_signal* given = nullptr;
        for (const inlet_signal& s : signals)
            if (s.inlet == k) given = &s; // the last one given wins, as with every repeated option
        if (given != nullptr) {
            fed.push_back(inlet_feed::from_signal(given->signal, sample_rate));
        } else if (static_cast<size_t>(k - 2) < file_channels.size()) {
            // With one file channel given, inlet 2 takes index 0, and inlet 3 fails the test above
            // (1 < 1) and stays unconnected.
            fed.push_back(file_channels[static_cast<size_t>(k - 2)]);
        } else {
            // The empty place keeps inlet k at index k - 2 of the result.
            fed.emplace_back();
        }
        if (fed.back()) zelk::connect_signal(object, k - 1, fed.back()->signal_source());
    }
    return fed;
}

} // namespace zelk::cli
