// near_miss.h -- "did you mean ...?" for a name the user almost typed right.
//
// One edit distance for every name zelk refuses: commands, options, classes, attributes,
// enumeration values, signal shapes and keys. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

// Edits (insert, delete, replace, swap two neighbours) from a to b, letter case ignored.
size_t edit_distance(const std::string& a, const std::string& b);

// The candidate closest to `given` when it is near enough to be a typo of it (about one edit
// per three letters typed, and at least one); the first of equally close ones.
std::optional<std::string> nearest_name(const std::string& given, const std::vector<std::string>& candidates);

// "; did you mean 'NAME'?" for the nearest candidate, or "" when none is near.
std::string did_you_mean(const std::string& given, const std::vector<std::string>& candidates);

} // namespace zelk::cli
