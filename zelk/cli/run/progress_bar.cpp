/*
 * Draws the bar by rewriting one terminal line: update begins with a carriage return and ends
 * without a newline, and clear, which the destructor also calls, erases the line only if a bar is
 * on it.
 */
#include "zelk/cli/run/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace zelk::cli {

progress_bar::progress_bar(bool enabled)
    : enabled_(enabled && ::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

progress_bar::~progress_bar() { clear(); }

void progress_bar::update(double done, double total) {
    if (!enabled_ || !(total > 0)) return;
    if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) return;
    // Clamped, so a done beyond total stays at 100. One of three seconds gives 33 percent, and 33
    // * 30 / 100 gives 9 marks.
    int percent = static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 100.0);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    constexpr int width = 30;
    int filled = percent * width / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar.c_str(), percent, done, total);
    std::fflush(stderr);
    shown_ = true;
}

void progress_bar::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

} // namespace zelk::cli
