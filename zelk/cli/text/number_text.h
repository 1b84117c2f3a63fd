// number_text.h -- strict reading of the numbers users type on the command line, and the way
// zelk writes numbers back to them.
//
// The whole text must be the number: "12x", "" and " 3" are refused, so a typo never becomes a
// silently different value. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::cli {

// A finite decimal number ("0.5", "-3", "1e3"); nullopt for anything else, "nan" and "inf"
// included.
std::optional<double> read_double(std::string_view text);
// A decimal integer within int64; nullopt for anything else.
std::optional<int64_t> read_integer(std::string_view text);

// A number as a user would type it back: whole numbers in full ("1536000", not "1.536e+06"),
// others to six significant digits ("0.01", "2.5e-07").
std::string number_text(double value);

} // namespace zelk::cli
