#include "zelk/cli/run/outlet_report.h"

#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <cstdio>

namespace zelk::cli {
namespace {

// A message as a message box receiving it shows it: a bare symbol, number or list without its
// selector; anything else with it.
std::string message_text(const zelk::outlet_message& m) {
    const std::string args = zelk::atoms_to_string(m.args);
    if (m.args.empty()) return m.selector;
    if (m.selector == "symbol" || m.selector == "float" || m.selector == "int" || m.selector == "list") return args;
    return m.selector + " " + args;
}

} // namespace

std::vector<outlet_event> collect_outlet_events(void* object, double start_ms, int64_t start_frames) {
    std::vector<std::vector<zelk::outlet_message>> sent;
    const int count = zelk::outlet_count(object);
    for (int index = 0; index < count; ++index) sent.push_back(zelk::outlet_messages(object, index));
    return outlet_events_of(sent, start_ms, start_frames);
}

std::vector<outlet_event> outlet_events_of(const std::vector<std::vector<zelk::outlet_message>>& sent, double start_ms,
                                           int64_t start_frames) {
    std::vector<outlet_event> events;
    const int count = static_cast<int>(sent.size());
    for (int index = count - 1; index >= 0; --index) {
        for (const zelk::outlet_message& m : sent[static_cast<size_t>(index)]) {
            events.push_back(
                {index + 1, (m.time_ms - start_ms) / 1000.0, m.sample_time - start_frames, message_text(m)});
        }
    }
    // Stable: within an instant the right-to-left order of the loop above stays.
    std::stable_sort(events.begin(), events.end(),
                     [](const outlet_event& a, const outlet_event& b) { return a.time_s < b.time_s; });
    return events;
}

std::string outlet_event_line(const outlet_event& event) {
    char head[96];
    std::snprintf(head, sizeof head, "outlet %d %.6f s sample %lld ", event.outlet, event.time_s,
                  static_cast<long long>(event.sample));
    return head + event.message;
}

} // namespace zelk::cli
