// render_report.h -- what `zelk render` prints when it is done: bangs and measurements, as
// aligned text or as one JSON object. Main thread.
#ifndef ZELK_CLI_RENDER_REPORT_H
#define ZELK_CLI_RENDER_REPORT_H

#include "zelk/cli/capture_replay.h"
#include "zelk/cli/measure.h"
#include "zelk/cli/outlet_report.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct bang_event {
    double time_s = 0;   // since audio started
    int64_t sample = 0;  // frames the audio engine had processed when the bang left
};

struct render_summary {
    std::string box_text;
    std::string input;               // what fed the first inlet
    std::string trigger_input;       // what fed the second, "" when unconnected
    double sample_rate = 0;
    int vector_size = 0;
    double duration_s = 0;           // asked for
    int64_t frames_fed = 0;          // frames of the input the render covers (not the padding of its last block)
    std::vector<bang_event> bangs;

    bool report_bangs = false;
    bool report_outlets = false;
    std::vector<outlet_event> outlets;       // with --outlets
    std::optional<replay_result> shown;      // with --measure
    std::optional<measurements> measured;    // with --measure

    std::optional<std::string> png;
    std::optional<std::string> frames_dir;
    int64_t frame_count = 0;
    std::optional<std::string> animation;
    std::vector<zelk::console_line> console;  // kept for JSON

    // Bangs per second of audio fed.
    double trigger_rate() const;
};

std::string report_text(const render_summary& summary);
std::string report_json(const render_summary& summary);

} // namespace zelk::cli

#endif // ZELK_CLI_RENDER_REPORT_H
