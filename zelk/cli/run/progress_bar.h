// progress_bar.h -- a one-line progress bar on standard error for renders that take a while.
//
// It shows only when standard error is a terminal, and only once a render has run for half a
// second of wall-clock time, so quick renders and pipes stay quiet. Redrawn at most once per
// percent. Main thread.
#pragma once

#include <chrono>

namespace zelk::cli {

class progress_bar {
public:
    // enabled false: never draws (--quiet, or a report on a pipe).
    explicit progress_bar(bool enabled);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    // done and total in seconds of audio.
    void update(double done, double total);
    // Removes the bar, so that what follows starts on a clean line.
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
    int last_percent_ = -1;
    std::chrono::steady_clock::time_point start_;
};

} // namespace zelk::cli
