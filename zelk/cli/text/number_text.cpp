/*
 * Converts between typed text and numbers. Both readers drop a leading '+', parse with from_chars
 * and accept the result only if parsing used up the whole text; number_text() goes the other way.
 */
#include "zelk/cli/text/number_text.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace zelk::cli {

std::optional<double> read_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars refuses a leading '+', which users do type ("+0.5").
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", hence the finiteness test; a value out of range comes
    // back as an error.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> read_integer(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string number_text(double value) {
    // Beyond 2^53 not every whole number is a double; those keep the exponent.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 0x1p53) {
        return std::to_string(static_cast<int64_t>(value));
    }
    // The stream's default precision is six significant digits: 0.1234567 becomes "0.123457".
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace zelk::cli
