#include "zelk/cli/commands/render_command.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/capture_replay.h"
#include "zelk/cli/run/console_relay.h"
#include "zelk/cli/run/interrupt_watch.h"
#include "zelk/cli/run/measure.h"
#include "zelk/cli/run/outlet_report.h"
#include "zelk/cli/run/plugin_search.h"
#include "zelk/cli/run/progress_bar.h"
#include "zelk/cli/run/run_inputs.h"
#include "zelk/cli/run/run_outputs.h"
#include "zelk/cli/run/run_report.h"
#include "zelk/cli/run/run_steps.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/test_signal.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace zelk::cli {
namespace {

// Frees the object however the render ends.
class object_guard {
public:
    explicit object_guard(void* object) : object_(object) {}
    ~object_guard() {
        if (object_ != nullptr) {
            if (zelk::dsp_running()) zelk::dsp_stop();
            zelk::free_object(object_);
        }
    }
    object_guard(const object_guard&) = delete;
    object_guard& operator=(const object_guard&) = delete;
    void* get() const { return object_; }

private:
    void* object_;
};

// Everything settled before the first sample; building it refuses whatever can be refused.
struct render_plan {
    box_text_parts box;
    std::vector<parsed_set> sets;  // in time order
    std::vector<timed_send> sends; // in time order
    run_inputs inputs;
    int64_t frame_total = 0; // frames --frames and --animation take
    double frame_ms = 0;
    zelk::class_info cls;                       // the class of the box, as registered
    capture_kind capture = capture_kind::scope; // what --measure replays
};

// An error the object posts while it takes its settings fails the render: what it shows then is
// not what was asked for.
void refuse_posted_errors(const console_relay& console, int errors_before, const std::string& what) {
    if (console.errors() > errors_before) throw usage_error("the object posted an error " + what + "; nothing written");
}

render_plan plan_render(const render_options& options) {
    box_text_parts box = split_box_text(options.box_text);
    zelk::class_info description = zelk::describe_class(load_class(box.class_name));
    for (const auto& setting : box.settings) check_setting(description, setting);
    std::vector<parsed_set> sets = parse_sets(options.sets, description);
    std::vector<timed_send> sends = parse_sends(options.sends, description);
    const capture_kind capture = options.measure ? check_measurable(description) : capture_kind::scope;
    run_inputs inputs = prepare_inputs(options, signal_inlets_of(options.box_text));
    if (std::string note = unused_arguments_note(box); !note.empty()) inputs.warnings.push_back(note);
    for (const auto& set : sets) {
        if (set.when.time_s > inputs.duration_s) {
            throw usage_error("--set '" + set.when.text + "' comes after the end of the render (" +
                              number_text(inputs.duration_s) + " s)");
        }
    }
    for (const auto& send : sends) {
        if (send.time_s > inputs.duration_s) {
            throw usage_error("--send '" + send.text + "' comes after the end of the render (" +
                              number_text(inputs.duration_s) + " s)");
        }
    }
    const int64_t frames = frame_total(inputs.duration_s, options.fps);
    if ((options.frames_dir || options.animation) && frames == 0) {
        throw usage_error("a render of " + number_text(inputs.duration_s) + " s at " + number_text(options.fps) +
                          " fps has no frame; lengthen --duration or raise --fps");
    }
    return {std::move(box), std::move(sets),      std::move(sends),       std::move(inputs),
            frames,         1000.0 / options.fps, std::move(description), capture};
}

// The object with its box sized and scaled and its inlets connected, audio not yet started.
void* make_object(const render_options& options, const render_plan& plan, console_relay& console) {
    zelk::set_sample_rate(plan.inputs.sample_rate);
    zelk::set_vector_size(options.vector_size);
    int errors_before = console.errors();
    void* object = zelk::create_object(options.box_text);
    console.flush();
    if (object == nullptr) throw usage_error("cannot create '" + options.box_text + "'");
    try {
        refuse_posted_errors(console, errors_before, "while '" + options.box_text + "' was created");
    } catch (...) {
        zelk::free_object(object);
        throw;
    }
    warn_of_stored_values(plan.cls, plan.box, object);
    return object;
}

// What happened while the audio ran, in the terms of the render (times from its start).
struct timeline_result {
    double start_ms = 0;
    int64_t start_frames = 0;
    std::vector<settings_change> changes; // with --measure
    // What inlets 2 to N-1 of a box with more than two were fed (none: unconnected).
    std::vector<std::optional<inlet_feed>> middle_inlets;
};

// The most virtual time between two looks at the signals, the console and the progress bar.
constexpr double slice_ms = 10.0;
constexpr double drain_settle_ms = 2.0;
constexpr double never = std::numeric_limits<double>::infinity();

// The inlets connected and the audio started; times and frames of the result count from here.
timeline_result start_audio(const render_options& options, const render_plan& plan, void* object,
                            console_relay& console) {
    zelk::connect_signal(object, 0, plan.inputs.value.signal_source());
    // The trigger inlet is the last one; a box with more has them fed from the file or --inlet.
    const int inlets = zelk::inlet_count(object);
    std::vector<std::optional<inlet_feed>> middle = connect_inlet_signals(
        object, plan.box.class_name, options.inlet_signals, plan.inputs.file_channels, plan.inputs.sample_rate);
    if (plan.inputs.trigger)
        zelk::connect_signal(object, inlets > 2 ? inlets - 1 : 1, plan.inputs.trigger->signal_source());
    zelk::dsp_start();
    console.flush();
    timeline_result result{zelk::now_ms(), zelk::frames_processed(), {}, std::move(middle)};
    if (options.measure) result.changes.push_back({0, read_capture_settings(object, plan.capture)});
    return result;
}

// Where the run is between the timed events: the next frame, --set and --send to come.
struct timeline_cursor {
    size_t next_set = 0;
    size_t next_send = 0;
    int64_t next_frame = 0;
};

// When each kind of event next falls due, in ms from the start; `never` when none is left.
struct due_times {
    double frame = never;
    double set = never;
    double send = never;
};

due_times next_due(const render_plan& plan, const timeline_cursor& at, bool wants_frames, double end_ms) {
    due_times due;
    // frame_total counts the frames of the render: the last one is due at its end even where
    // 30 x (1000 / 30) ms rounds to a hair past it.
    if (wants_frames && at.next_frame < plan.frame_total) {
        due.frame = std::min(static_cast<double>(at.next_frame + 1) * plan.frame_ms, end_ms);
    }
    if (at.next_set < plan.sets.size()) due.set = plan.sets[at.next_set].when.time_s * 1000.0;
    if (at.next_send < plan.sends.size()) due.send = plan.sends[at.next_send].time_s * 1000.0;
    return due;
}

// Runs the audio up to `due_ms` after the start, in slices that let the user stop it.
void advance_to(double due_ms, double start_ms, double duration_s, console_relay& console,
                const interrupt_watch& interrupts, progress_bar& progress) {
    // The tolerance stops a rounding residue from asking for ever smaller steps.
    for (double now = zelk::now_ms() - start_ms; due_ms - now > 1e-9; now = zelk::now_ms() - start_ms) {
        zelk::advance(std::min(slice_ms, due_ms - now));
        interrupts.check();
        console.flush();
        progress.update((zelk::now_ms() - start_ms) / 1000.0, duration_s);
    }
}

void apply_set(const render_options& options, const render_plan& plan, const parsed_set& set, void* object,
               console_relay& console, timeline_result& result) {
    int errors_before = console.errors();
    bool ok = zelk::attr_set(object, set.setting.name, set.setting.values);
    console.flush();
    if (!ok) throw usage_error("cannot apply --set '" + set.when.text + "'");
    refuse_posted_errors(console, errors_before, "at --set '" + set.when.text + "'");
    std::string note = stored_value_note(plan.cls, set.setting, zelk::attr_get(object, set.setting.name));
    if (!note.empty()) warn("--set '" + set.when.text + "': " + note);
    if (options.measure) {
        result.changes.push_back(
            {zelk::frames_processed() - result.start_frames, read_capture_settings(object, plan.capture)});
    }
}

void apply_send(const timed_send& send, void* object, console_relay& console) {
    int errors_before = console.errors();
    bool ok = zelk::send_message(object, send.selector, zelk::parse_atoms(send.args));
    console.flush();
    if (!ok) throw usage_error("cannot send --send '" + send.text + "'");
    refuse_posted_errors(console, errors_before, "at --send '" + send.text + "'");
}

// The frames after the last whole block go as one short block, as a host feeds the end of a
// file: the scope is never shown silence that was not in the input.
void feed_to_the_end(const render_options& options, const render_plan& plan, int64_t start_frames,
                     console_relay& console, const interrupt_watch& interrupts) {
    const int64_t block = options.vector_size;
    for (int64_t fed = zelk::frames_processed() - start_frames; fed < plan.inputs.frames;
         fed = zelk::frames_processed() - start_frames) {
        const int64_t left = plan.inputs.frames - fed;
        if (left < block) {
            if (!zelk::advance_short_block(static_cast<int>(left)))
                throw usage_error("the last audio block was refused");
        } else {
            zelk::advance(
                std::min(slice_ms, static_cast<double>(left / block * block) * 1000.0 / plan.inputs.sample_rate));
        }
        interrupts.check();
        console.flush();
    }
}

void stop_audio(console_relay& console) {
    zelk::dsp_stop();
    // The scope drains once a millisecond: give it the time to take the last block fed, so
    // that the picture, the bangs and the measurements cover the same samples.
    zelk::advance(drain_settle_ms);
    console.flush();
}

// Runs the audio to the end, taking frames and applying --set changes as they fall due.
timeline_result run_timeline(const render_options& options, const render_plan& plan, void* object, void* view,
                             run_outputs& outputs, console_relay& console, const interrupt_watch& interrupts) {
    timeline_result result = start_audio(options, plan, object, console);
    const double end_ms = plan.inputs.duration_s * 1000.0;
    progress_bar progress(!options.quiet);
    timeline_cursor at;
    while (true) {
        const due_times due = next_due(plan, at, outputs.wants_frames(), end_ms);
        const double first = std::min({due.frame, due.set, due.send, end_ms});
        advance_to(first, result.start_ms, plan.inputs.duration_s, console, interrupts, progress);
        if (due.frame == first) {
            // A frame shows the box as it was at its time, before changes made at that time.
            outputs.add_frame(current_picture(view), at.next_frame++);
        } else if (due.set == first) {
            apply_set(options, plan, plan.sets[at.next_set++], object, console, result);
        } else if (due.send == first) {
            apply_send(plan.sends[at.next_send++], object, console);
        } else {
            break;
        }
    }
    feed_to_the_end(options, plan, result.start_frames, console, interrupts);
    progress.clear();
    stop_audio(console);
    return result;
}

render_summary summarize(const render_options& options, const render_plan& plan, void* object,
                         const timeline_result& timeline) {
    render_summary summary;
    summary.box_text = options.box_text;
    summary.input = plan.inputs.value.description();
    summary.trigger_input = plan.inputs.trigger ? plan.inputs.trigger->description() : "";
    summary.sample_rate = plan.inputs.sample_rate;
    summary.vector_size = options.vector_size;
    summary.duration_s = plan.inputs.duration_s;
    summary.frames_fed = plan.inputs.frames;
    summary.report_bangs = options.bangs;
    summary.report_outlets = options.outlets;
    if (options.outlets) summary.outlets = collect_outlet_events(object, timeline.start_ms, timeline.start_frames);
    summary.bangs = collect_bangs(object, timeline.start_ms, timeline.start_frames);
    if (options.measure) {
        // What each channel of the capture and the trigger input took: the first inlet, the
        // inlets after it, and the trigger inlet, which a box of one channel reads as its first
        // inlet again while it is unconnected; an unconnected inlet of the multichannel box gives 0.
        const bool multi = !timeline.changes.empty() && timeline.changes.front().settings.kind == capture_kind::multi;
        std::vector<const inlet_feed*> feeds{&plan.inputs.value};
        if (multi) {
            for (const auto& feed : timeline.middle_inlets) feeds.push_back(feed ? &*feed : nullptr);
            feeds.push_back(plan.inputs.trigger ? &*plan.inputs.trigger : nullptr);
        } else {
            feeds.push_back(plan.inputs.trigger ? &*plan.inputs.trigger : &plan.inputs.value);
        }
        // Everything the scope took: the frames of the input, the last block short.
        summary.shown =
            replay_capture(timeline.changes, zelk::frames_processed() - timeline.start_frames,
                           static_cast<int>(feeds.size()) - 1, plan.inputs.sample_rate, [&](int k, int64_t frame) {
                               const inlet_feed* feed = feeds[static_cast<size_t>(k)];
                               return feed != nullptr ? feed->at(frame) : 0.0;
                           });
        for (const auto& channel : summary.shown->channels)
            summary.channel_measures.push_back(measure_samples(channel, plan.inputs.sample_rate));
        summary.measured = summary.channel_measures.empty()
                               ? measure_samples(summary.shown->shown, plan.inputs.sample_rate)
                               : summary.channel_measures.front();
    }
    summary.png = options.out_png;
    summary.animation = options.animation;
    summary.frames_dir = options.frames_dir;
    return summary;
}

// Asked only once the box text, the inputs and the object have been checked: a typo there is
// what the user needs to hear about first, not the missing output.
void check_something_to_do(const render_options& options) {
    if (!options.out_png && !options.frames_dir && !options.animation && !options.bangs && !options.outlets &&
        !options.measure) {
        throw usage_error("nothing to do: give -o, --frames, --animation, --bangs, --outlets or --measure");
    }
}

} // namespace

int run_render(const render_options& options) {
    // First of all, so that no output is ever staged without someone to clean it up.
    interrupt_watch interrupts(zelk::interrupt);
    configure_plugin_search(options.plugin_paths);
    render_plan plan = plan_render(options);
    run_outputs outputs(options, plan.frame_ms);
    for (const auto& warning : plan.inputs.warnings) warn(warning);

    console_relay console(!options.quiet && !options.json, options.json);
    object_guard object(make_object(options, plan, console));
    void* view = zelk::box_view(object.get(), 0);
    if (view == nullptr) throw usage_error(plan.box.class_name + " has no box to draw");
    if (options.size) zelk::set_box_size(object.get(), options.size->width, options.size->height);
    check_device_pixels(object.get(), view, options.scale);
    if (options.scale != 1.0) zelk::set_view_scale(view, options.scale);
    check_something_to_do(options);

    timeline_result timeline = run_timeline(options, plan, object.get(), view, outputs, console, interrupts);
    render_summary summary = summarize(options, plan, object.get(), timeline);

    interrupts.check();
    // The picture at the end is the box as it is then; the last timed paint can be up to one
    // "interval" older. A host paints a box whenever it shows it, so this is no intrusion.
    std::optional<zelk::image> end_picture;
    if (outputs.wants_end_picture()) {
        zelk::paint_view(view);
        end_picture = current_picture(view);
    }
    outputs.commit(end_picture ? &*end_picture : nullptr);
    summary.frame_count = outputs.frames_added();
    outputs.say_what_was_written(end_picture ? &*end_picture : nullptr);
    summary.console = console.kept();
    print_report(options.json ? report_json(summary) : report_text(summary));
    return 0;
}

std::optional<render_options> parse_render(const std::vector<std::string>& args, size_t first) {
    render_options options;
    if (!read_box_command(args, first, "render", render_option_table(), options)) return std::nullopt;
    check_render(options);
    return options;
}

namespace {

command_doc render_doc() {
    return {
        "render",
        "[OPTIONS] ['BOX TEXT']",
        "run an object on audio and write what it shows (PNG, frames, WebP)",
        "Creates the object from BOX TEXT as a patcher typing it into a box would (default "
        "'norv.scope~'; settings alone, '@mode trigger', are for it), connects its signal inlets, "
        "runs audio in virtual time (much faster than real time; the scope's own timers decide "
        "when it paints) and writes what the box shows.\n\n"
        "An error the object posts while it is created or while a --set is applied fails the "
        "render; a value the object clamps or maps to another (@samples 0) renders, with a warning "
        "that names the value stored. After the render, zelk says on standard error what it wrote "
        "(unless -q).",
        docs_of(render_option_table()),
        {{"signals", "  NAME[:KEY=VALUE,...]; each shape with the keys it takes and their defaults:\n" +
                         signal_keys_help() +
                         "  freq and to are in Hz, phase in degrees, time in seconds per sweep, duty the\n"
                         "  fraction of a cycle at +amp; noise is uniform in -amp..amp, the same for the\n"
                         "  same seed; a square's noise is uniform noise of that amplitude added to it.\n"},
         {"examples",
          "  zelk render -o sine.png -s sine:freq=440,amp=0.8 'norv.scope~ @samples 441'\n"
          "  zelk render -i take.wav --channel 2 --frames frames/ 'norv.scope~ @grid 3'\n"
          "  zelk render -s square:freq=100 --bangs --measure '@mode trigger @samples 1764'\n"}},
    };
}

} // namespace

command render_command() { return command_row(render_doc(), parse_render, run_render); }

} // namespace zelk::cli
