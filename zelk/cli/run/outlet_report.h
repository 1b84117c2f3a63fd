// outlet_report.h -- what `zelk render --outlets` prints: every message of every outlet of the
// box, in the order they left, with the time and the audio engine's sample count. Main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::cli {

struct outlet_event {
    int outlet = 1;      // counted from 1, leftmost first, as a user counts them
    double time_s = 0;   // since audio started
    int64_t sample = 0;  // frames the audio engine had processed when the message left
    std::string message; // as a message box shows it: "bang", "triggered", "0.5", "set 1 2"
};

// Everything the object's outlets sent since creation, times and samples counted from the
// render's start. Messages of one instant are listed right to left, the order a box sends them.
std::vector<outlet_event> collect_outlet_events(void* object, double start_ms, int64_t start_frames);
// The same for messages already taken from the host, `sent[i]` those of outlet i.
std::vector<outlet_event> outlet_events_of(const std::vector<std::vector<zelk::outlet_message>>& sent, double start_ms,
                                           int64_t start_frames);

// "outlet 2 0.808000 s sample 6464 triggered"
std::string outlet_event_line(const outlet_event& event);

} // namespace zelk::cli
