/*
 * Splits an --inlet value at its first '=', so the signal text after it may hold more of them.
 */
#include "zelk/cli/run/inlet_signals.h"
#include "zelk/cli/text/usage_error.h"

#include <cstdlib>

namespace zelk::cli {

inlet_signal parse_inlet_signal(const std::string& text) {
    const size_t equals = text.find('=');
    const std::string number = equals == std::string::npos ? "" : text.substr(0, equals);
    char* end = nullptr;
    const long k = number.empty() ? 0 : std::strtol(number.c_str(), &end, 10);
    // For "2x=..." strtol stops at the x, and an overlong number comes back as LONG_MAX, so both
    // are refused.
    if (number.empty() || end == nullptr || *end != '\0' || k < 1 || k > 64) {
        throw usage_error("bad value '" + text + "' for --inlet: expected K=SIGNAL, K an inlet from 2, e.g. " +
                          "--inlet 2=sine:freq=220");
    }
    return {static_cast<int>(k), parse_test_signal(text.substr(equals + 1))};
}

} // namespace zelk::cli
