// capture_replay.h -- which samples the scope shows, worked out from the stream zelk fed it.
//
// The scope does not hand its capture buffers to the host, so `--measure` feeds the very
// samples the render fed to the scope's own capture strategies (its host-free capture core),
// under the settings zelk read back from the object as they changed:
//   - history: the ring of the last `samples` samples; only places that were actually fed
//     count (a ring that is not full yet shows fewer);
//   - trigger: the last completed capture; nothing before the first one completes.
// Settings change at the frame where zelk applied them. A mode change starts a new capturer, as
// the scope's drain does; while "active" is off nothing is consumed, and the backlog (at most
// the scope's backlog limit, the most recent frames) is fed in order, under the settings then
// in force, when it comes back on.
// The replay works at frame precision; the scope drains once a millisecond, so around a change
// the two can differ by the samples of one drain. Main thread (or any single thread).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zelk::cli {

struct capture_settings {
    int mode = 0;           // 0 history, 1 trigger
    double samples = 44100; // the "samples" attribute; the capture length is its whole part
    bool active = true;
    double threshold = 0; // "trigger_threshold"
    int direction = 0;    // "trigger_direction": 0 up, 1 down
};

// The settings in force from `frame` on.
struct settings_change {
    int64_t frame = 0;
    capture_settings settings;
};

struct replay_result {
    int mode = 0;
    // The shown samples, oldest first; empty in trigger mode before the first completed capture.
    std::vector<double> shown;
    int64_t captures = 0; // completed trigger captures since the last mode change
    int64_t triggers = 0; // triggers since the last mode change
};

// Replays frames [0, total_frames). changes must be sorted by frame and start at frame 0.
// value(frame) is the first inlet's sample, trigger(frame) what the trigger test sees (the
// second inlet when it is connected, else the first inlet again).
replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames,
                             const std::function<double(int64_t)>& value,
                             const std::function<double(int64_t)>& trigger);

} // namespace zelk::cli
