// run_steps.h -- the steps `zelk render` and `zelk live` share around one object: checking
// the timed --set changes and --send messages, reading the capture settings for --measure,
// refusing a box too large to draw, collecting the bangs, taking the box's picture.
// Main thread.
#pragma once

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/capture_replay.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/run/run_report.h"
#include "zelk/runtime/zelk.h"

#include <functional>
#include <string>
#include <vector>

namespace zelk::cli {

struct parsed_set {
    timed_set when;
    attribute_setting setting;
};

// The --set changes read into atoms and checked against the class, in time order. Throws
// usage_error.
std::vector<parsed_set> parse_sets(const std::vector<timed_set>& sets, const zelk::class_info& cls);

// The --send messages checked against what the class takes from a patch, in time order: each
// must be a message or an attribute of the class, and a message registered as taking no
// arguments ("bang") must be given none. Throws usage_error.
std::vector<timed_send> parse_sends(const std::vector<timed_send>& sends, const zelk::class_info& cls);

// The signal inlets of the box: an instance is made, asked and freed before anything is read or
// opened, so that a file or a set of ports feeds only the inlets there are (a box's inlets may
// follow its arguments). 2 when it cannot be made: the run's own instance then says why. What
// the probe posts is not kept, so each line of a box's creation is shown once.
int signal_inlets_of(const std::string& box_text);

// Which capture strategy --measure replays for the class; throws usage_error unless the class
// has the capture attributes of one of them.
capture_kind check_measurable(const zelk::class_info& cls);

// The first value of an attribute as a number, `fallback` when it has none.
double attribute_number(void* object, const std::string& name, double fallback);

// The bangs of the object's first outlet since audio started at `start_ms` and frame
// `start_frames`, times and samples counted from then.
std::vector<bang_event> collect_bangs(void* object, double start_ms, int64_t start_frames);

// What a run that may go on for hours keeps of the object's outlets: it takes the host's record
// as it goes (the host keeps every message until it is taken), counts the bangs of the first
// outlet, and keeps only what the report was asked for: the bangs with --bangs, every message
// with --outlets. The same bangs and events as collect_bangs and collect_outlet_events at the end.
class outlet_drain {
public:
    outlet_drain(void* object, double start_ms, int64_t start_frames, bool keep_bangs, bool keep_events);
    // Called for every message taken, outlet by outlet in the order each outlet sent them, for
    // whoever shows the messages as they come (the live window's trigger readouts). Main thread.
    using listener = std::function<void(int outlet, const zelk::outlet_message& message)>;
    void set_listener(listener on_message) { listener_ = std::move(on_message); }
    // Takes what the outlets sent since the last take.
    void take();
    int64_t bang_count() const { return bang_count_; }
    const std::vector<bang_event>& bangs() const { return bangs_; }
    const std::vector<outlet_event>& events() const { return events_; }

private:
    void* object_;
    double start_ms_;
    int64_t start_frames_;
    bool keep_bangs_;
    bool keep_events_;
    int64_t bang_count_ = 0;
    std::vector<bang_event> bangs_;
    std::vector<outlet_event> events_;
    listener listener_;
};

// The frames --frames and --animation take of a run of `duration_s` at `fps`: one at the end of
// each whole frame interval.
int64_t frame_total(double duration_s, double fps);

// The object's capture attributes as they are now, those of the strategy `kind` (what
// check_measurable said of its class).
capture_settings read_capture_settings(void* object, capture_kind kind = capture_kind::scope);

// Throws usage_error when the box at `scale` would need layers too large to draw; a box sized by
// --size and --scale is checked before its first paint.
void check_device_pixels(void* object, void* view, double scale);

// The view's last finished picture; one painted now when the box has not been painted yet
// (as a host paints a box when it first shows it). Throws usage_error when it draws nothing.
zelk::image current_picture(void* view);

} // namespace zelk::cli
