// capture_replay.h -- which samples the scope shows, worked out from the stream zelk fed it.
//
// The scopes do not hand their capture buffers to the host, so `--measure` feeds the very
// samples the render fed to the scope's own capture strategies (their host-free capture code),
// under the settings zelk read back from the object as they changed:
//   - norv.scope~'s history mode: the ring of the last `samples` samples; only places that were
//     actually fed count (a ring that is not full yet shows fewer);
//   - norv.scope~'s trigger mode: the last completed capture; nothing before the first one;
//   - the bench trigger (norv.benchscope~) and its multichannel form (norv.multiscope~): the
//     last capture shown, triggered or free-running, of every channel; nothing before the first.
// Settings change at the frame where zelk applied them. A mode change of norv.scope~ starts a
// new capturer, as its drain does; the bench strategies take new settings as their boxes hand
// them over. While "active" is off nothing is consumed, and the backlog (at most the scope's
// backlog limit, the most recent frames) is fed in order, under the settings then in force, when
// it comes back on.
// The replay works at frame precision; the scope drains once a millisecond, so around a change
// the two can differ by the samples of one drain. Main thread (or any single thread).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zelk::cli {

// Which capture strategy the box has, told by its attributes.
enum class capture_kind { scope, bench, multi };

struct capture_settings {
    capture_kind kind = capture_kind::scope;
    int mode = 0;           // norv.scope~: 0 history, 1 trigger; the bench trigger: 0 auto, 1 normal, 2 single
    double samples = 44100; // the "samples" attribute; the capture length is its whole part
    bool active = true;
    double threshold = 0; // "trigger_threshold"
    int direction = 0;    // "trigger_direction": 0 up, 1 down (2 both, the bench trigger)
    // The bench trigger's.
    double hysteresis = 0;
    double holdoff_ms = 0;
    double position = 0.5; // "trigger_position"
    double auto_timeout_ms = 100;
    // The multichannel bench trigger's.
    int source = 1; // "trigger_source": a channel from 1, or 0 for the trigger inlet
    double external_threshold = 0;
    int coupling = 0; // 0 dc, 1 ac
};

// The settings in force from `frame` on.
struct settings_change {
    int64_t frame = 0;
    capture_settings settings;
};

struct replay_result {
    capture_kind kind = capture_kind::scope;
    int mode = 0;
    // The shown samples of the first channel, oldest first; empty before the first completed
    // capture of a trigger.
    std::vector<double> shown;
    // Every channel's, the first one's included (norv.scope~ and norv.benchscope~ have one).
    std::vector<std::vector<double>> channels;
    int64_t captures = 0; // completed trigger captures since the last mode change (bench: shown)
    int64_t triggers = 0; // triggers since the last mode change
};

// Replays frames [0, total_frames) of a box with `channels` signal channels (1 but for
// norv.multiscope~). changes must be sorted by frame and start at frame 0. sample(k, frame) is
// channel k's sample for k < channels, and for k == channels what the trigger input gives: for
// norv.scope~ and norv.benchscope~ what their trigger test sees (the second inlet when it is
// connected, else the first inlet again), for norv.multiscope~ its trigger inlet. The bench
// trigger's times become samples at `sample_rate`, as in the box.
replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames, int channels,
                             double sample_rate, const std::function<double(int, int64_t)>& sample);

// The same for a box of one channel: value(frame) is the first inlet's sample, trigger(frame)
// what the trigger test sees.
replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames,
                             const std::function<double(int64_t)>& value, const std::function<double(int64_t)>& trigger,
                             double sample_rate = 44100);

} // namespace zelk::cli
