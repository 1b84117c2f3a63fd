#include "zelk/cli/run/run_steps.h"

#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zelk::cli {
namespace {

// Each layer of the box holds a surface of its size in device pixels; beyond this the memory
// grows past what a picture is worth (8192 x 8192 at scale 3 asks for about 12 GB).
constexpr double most_device_pixels = 8192.0 * 8192.0;

// The capture attributes --measure replays, for each capture strategy it knows; a class with
// none of these sets has nothing to measure. The more particular sets come first.
struct measurable_strategy {
    capture_kind kind;
    std::vector<const char*> attributes;
};
const std::vector<measurable_strategy>& measurable_strategies() {
    static const std::vector<measurable_strategy> strategies{
        {capture_kind::multi,
         {"trigger_mode", "trigger_source", "external_threshold", "coupling", "samples", "active", "trigger_threshold",
          "trigger_direction", "hysteresis", "holdoff", "trigger_position", "auto_timeout"}},
        {capture_kind::bench,
         {"trigger_mode", "samples", "active", "trigger_threshold", "trigger_direction", "hysteresis", "holdoff",
          "trigger_position", "auto_timeout"}},
        {capture_kind::scope, {"mode", "samples", "active", "trigger_threshold", "trigger_direction"}},
    };
    return strategies;
}

bool has_all(const zelk::class_info& cls, const std::vector<const char*>& names) {
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return find_attribute(cls, name) != nullptr; });
}

// A message the box cannot take from a patch is refused before the render starts: one of its
// methods (not the host's own calls), one of its attributes, or anything when it takes anything.
void check_send(const zelk::class_info& cls, const timed_send& send) {
    for (const auto& method : cls.methods) {
        if (method.arg_type == HOST_ARG_PRIVATE) continue;
        if (method.name == send.selector || method.name == "anything") return;
    }
    if (find_attribute(cls, send.selector) != nullptr) return;
    std::string names;
    for (const auto& method : cls.methods) {
        if (method.arg_type != HOST_ARG_PRIVATE) names += (names.empty() ? "" : ", ") + method.name;
    }
    throw usage_error("--send '" + send.text + "': " + cls.name + " does not understand '" + send.selector +
                      "' (its messages: " + (names.empty() ? "none" : names) + ", and its attributes)");
}

// An enumerated attribute's index; anything else an object might answer becomes -1, which no
// capture rule takes.
int choice_index(double value) { return value >= 0 && value <= 64 ? static_cast<int>(value) : -1; }

// A real-time audio thread may run a block before its start is read: bangs of before it do not count.
bool is_counted_bang(const zelk::outlet_message& message, int64_t start_frames) {
    return message.selector == "bang" && message.sample_time >= start_frames;
}

} // namespace

double attribute_number(void* object, const std::string& name, double fallback) {
    std::optional<zelk::atom_list> atoms = zelk::attr_get(object, name);
    if (!atoms || atoms->empty()) return fallback;
    return number_of(atoms->front()).value_or(fallback);
}

std::vector<parsed_set> parse_sets(const std::vector<timed_set>& given, const zelk::class_info& cls) {
    std::vector<parsed_set> sets;
    for (const auto& set : given) {
        parsed_set parsed{set, {set.attribute, zelk::parse_atoms(set.values)}};
        check_setting(cls, parsed.setting);
        sets.push_back(std::move(parsed));
    }
    std::stable_sort(sets.begin(), sets.end(),
                     [](const parsed_set& a, const parsed_set& b) { return a.when.time_s < b.when.time_s; });
    return sets;
}

std::vector<timed_send> parse_sends(const std::vector<timed_send>& given, const zelk::class_info& cls) {
    std::vector<timed_send> sends = given;
    for (const auto& send : sends) check_send(cls, send);
    std::stable_sort(sends.begin(), sends.end(),
                     [](const timed_send& a, const timed_send& b) { return a.time_s < b.time_s; });
    // Words for a message that takes none would be dropped without a word: refused here, where
    // every command that sends goes through.
    for (const auto& send : sends) {
        check_message_arguments(cls, send.selector, zelk::parse_atoms(send.args), "--send '" + send.text + "'");
    }
    return sends;
}

int signal_inlets_of(const std::string& box_text) {
    // What the probe posts is posted again by the run's own instance: the console keeps only
    // the lines from before it.
    const std::vector<zelk::console_line> before = zelk::console_lines();
    void* probe = zelk::create_object(box_text);
    const int inlets = probe != nullptr ? zelk::inlet_count(probe) : 2;
    if (probe != nullptr) zelk::free_object(probe);
    zelk::console_clear();
    for (const zelk::console_line& line : before) host_kit::console_keep(line);
    return inlets;
}

capture_kind check_measurable(const zelk::class_info& cls) {
    for (const measurable_strategy& strategy : measurable_strategies())
        if (has_all(cls, strategy.attributes)) return strategy.kind;
    for (const char* name : measurable_strategies().back().attributes) {
        if (find_attribute(cls, name) == nullptr) {
            throw usage_error(
                "--measure replays the capture of norv.scope~ (its modes history and trigger), "
                "norv.benchscope~ and norv.multiscope~, but " +
                cls.name + " has no attribute '" + name + "'");
        }
    }
    return capture_kind::scope;
}

std::vector<bang_event> collect_bangs(void* object, double start_ms, int64_t start_frames) {
    std::vector<bang_event> bangs;
    if (zelk::outlet_count(object) == 0) return bangs;
    for (const auto& message : zelk::outlet_messages(object, 0)) {
        if (is_counted_bang(message, start_frames))
            bangs.push_back({(message.time_ms - start_ms) / 1000.0, message.sample_time - start_frames});
    }
    return bangs;
}

outlet_drain::outlet_drain(void* object, double start_ms, int64_t start_frames, bool keep_bangs, bool keep_events)
    : object_(object),
      start_ms_(start_ms),
      start_frames_(start_frames),
      keep_bangs_(keep_bangs),
      keep_events_(keep_events) {}

void outlet_drain::take() {
    const int count = zelk::outlet_count(object_);
    std::vector<std::vector<zelk::outlet_message>> sent(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index)
        sent[static_cast<size_t>(index)] = zelk::take_outlet_messages(object_, index);
    if (count == 0) return;
    if (listener_) {
        for (int index = 0; index < count; ++index)
            for (const auto& message : sent[static_cast<size_t>(index)]) listener_(index, message);
    }
    for (const auto& message : sent[0]) {
        if (!is_counted_bang(message, start_frames_)) continue;
        ++bang_count_;
        if (keep_bangs_)
            bangs_.push_back({(message.time_ms - start_ms_) / 1000.0, message.sample_time - start_frames_});
    }
    if (keep_events_) {
        // Everything taken now left after everything taken before: each take sorts on its own.
        std::vector<outlet_event> events = outlet_events_of(sent, start_ms_, start_frames_);
        events_.insert(events_.end(), events.begin(), events.end());
    }
}

int64_t frame_total(double duration_s, double fps) {
    // 0.29 s at 100 fps multiplies to 28.999999999999996: the tolerance keeps it at 29 frames.
    return static_cast<int64_t>(std::floor(duration_s * fps + 1e-9));
}

capture_settings read_capture_settings(void* object, capture_kind kind) {
    capture_settings settings;
    settings.kind = kind;
    const bool bench = kind != capture_kind::scope;
    settings.mode = choice_index(attribute_number(object, bench ? "trigger_mode" : "mode", 0));
    settings.samples = attribute_number(object, "samples", 44100);
    settings.active = attribute_number(object, "active", 1) != 0;
    settings.threshold = attribute_number(object, "trigger_threshold", 0);
    settings.direction = choice_index(attribute_number(object, "trigger_direction", 0));
    if (!bench) return settings;
    settings.hysteresis = attribute_number(object, "hysteresis", 0);
    settings.holdoff_ms = attribute_number(object, "holdoff", 0);
    settings.position = attribute_number(object, "trigger_position", 0.5);
    settings.auto_timeout_ms = attribute_number(object, "auto_timeout", 100);
    if (kind != capture_kind::multi) return settings;
    settings.source = static_cast<int>(attribute_number(object, "trigger_source", 1));
    settings.external_threshold = attribute_number(object, "external_threshold", 0);
    settings.coupling = choice_index(attribute_number(object, "coupling", 0));
    return settings;
}

zelk::image current_picture(void* view) {
    zelk::image picture = zelk::view_image(view);
    if (picture.width <= 0 || picture.pixels.empty()) {
        zelk::paint_view(view);
        picture = zelk::view_image(view);
    }
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty()) {
        throw usage_error("the object drew nothing to show");
    }
    return picture;
}

void check_device_pixels(void* object, void* view, double scale) {
    host_rect rect{};
    host_box_rect_for_view(object, view, &rect);
    const double width = std::ceil(rect.width * scale), height = std::ceil(rect.height * scale);
    if (width * height > most_device_pixels) {
        std::ostringstream text;
        text << "a box of " << rect.width << "x" << rect.height << " points at --scale " << scale << " is " << width
             << "x" << height << " device pixels; at most " << static_cast<long long>(most_device_pixels)
             << " (8192x8192) are drawn: give a smaller --size or --scale";
        throw usage_error(text.str());
    }
}

} // namespace zelk::cli
