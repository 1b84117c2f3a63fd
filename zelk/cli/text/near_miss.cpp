/*
 * Suggests a known name for a mistyped one. did_you_mean() words the hint around nearest_name(),
 * which measures the candidates with edit_distance() and keeps the closest within a limit that
 * grows with the typed length.
 */
#include "zelk/cli/text/near_miss.h"

#include <algorithm>
#include <cctype>

namespace zelk::cli {
namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

size_t edit_distance(const std::string& a, const std::string& b) {
    // Three rows of the optimal-string-alignment table: enough for a swap of neighbours.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of neighbours costs one edit on top of the row two back, so "fsp" to "fps" is
            // 1 rather than 2.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows: the finished one becomes previous, and the oldest is reused as
        // current.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string> nearest_name(const std::string& given, const std::vector<std::string>& candidates) {
    // Five typed characters allow 2 edits, eight allow 3.
    const size_t allowed = std::max<size_t>(1, (given.size() + 1) / 3);
    std::optional<std::string> best;
    size_t best_distance = allowed + 1;
    for (const auto& candidate : candidates) {
        // Only the identical spelling is skipped; one that differs in letter case has distance 0
        // and is offered.
        if (candidate == given) continue;
        size_t distance = edit_distance(given, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

std::string did_you_mean(const std::string& given, const std::vector<std::string>& candidates) {
    auto name = nearest_name(given, candidates);
    return name ? "; did you mean '" + *name + "'?" : std::string();
}

} // namespace zelk::cli
