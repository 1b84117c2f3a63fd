// run_report.h -- what `zelk render` prints when it is done: bangs and measurements, as
// aligned text or as one JSON object. Main thread.
#pragma once

#include "zelk/cli/run/capture_replay.h"
#include "zelk/cli/run/measure.h"
#include "zelk/cli/run/outlet_report.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct bang_event {
    double time_s = 0;  // since audio started
    int64_t sample = 0; // frames the audio engine had processed when the bang left
};

// What a live run adds: how the audio and the paints kept up.
struct live_figures {
    std::string audio;  // "jack" or "host" (--no-server)
    std::string client; // the JACK client's name, "" without a server
    double run_s = 0;   // wall-clock seconds of audio
    int64_t blocks = 0; // process callbacks (JACK)
    int64_t xruns = 0;
    int64_t dropped_blocks = 0; // blocks the box did not run
    int64_t audio_restarts = 0; // the server changed its rate or block size
    int64_t paints = 0;
    int64_t late_paints = 0;
    double cpu_ms_per_audio_s = 0; // the whole process's CPU time per second of audio
};

struct render_summary {
    std::string box_text;
    std::string input;         // what fed the first inlet
    std::string trigger_input; // what fed the second, "" when unconnected
    double sample_rate = 0;
    int vector_size = 0;
    double duration_s = 0;  // asked for
    int64_t frames_fed = 0; // frames of the input the render covers, every one fed to the object
    std::vector<bang_event> bangs;
    // How many bangs left when they were counted without being kept (zelk live without
    // --bangs); otherwise the bangs above are all of them.
    std::optional<int64_t> bangs_counted;

    bool report_bangs = false;
    bool report_outlets = false;
    std::vector<outlet_event> outlets;    // with --outlets
    std::optional<replay_result> shown;   // with --measure
    std::optional<measurements> measured; // with --measure: the first channel's
    // With --measure, every channel's, the first one's included; more than one for norv.multiscope~.
    std::vector<measurements> channel_measures;

    std::optional<std::string> png;
    std::optional<std::string> frames_dir;
    int64_t frame_count = 0;
    std::optional<std::string> animation;
    std::vector<zelk::console_line> console; // kept for JSON
    std::optional<live_figures> live;        // zelk live

    int64_t bang_count() const { return bangs_counted.value_or(static_cast<int64_t>(bangs.size())); }
    // Bangs per second of audio fed.
    double trigger_rate() const;
};

std::string report_text(const render_summary& summary);
std::string report_json(const render_summary& summary);
// Puts a report on standard output. Throws usage_error when standard output cannot take it
// (a full disk, a closed pipe): a report lost is a failure.
void print_report(const std::string& report);

} // namespace zelk::cli
