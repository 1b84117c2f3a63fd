#include "zelk/live/live_session.h"

#include "zelk/cli/run/measure.h"
#include "zelk/cli/run/outlet_report.h"
#include "zelk/cli/run/plugin_search.h"
#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace zelk::live {
namespace {

using zelk::cli::usage_error;

double process_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Room for the stream of a --measure run: the run ends at the first tick after --duration, and
// a loaded machine can make that late; two seconds more cover it (the replay stops where the
// recording does, should a run overshoot further).
int64_t frames_for(double seconds, double rate) { return static_cast<int64_t>(std::ceil((seconds + 2) * rate)); }

std::string live_figures_line(const zelk::cli::live_figures& l) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "live %.3f s: %lld xruns, %lld dropped blocks, %lld late paints of %lld, %.2f ms CPU per audio second\n",
        l.run_s, static_cast<long long>(l.xruns), static_cast<long long>(l.dropped_blocks),
        static_cast<long long>(l.late_paints), static_cast<long long>(l.paints), l.cpu_ms_per_audio_s);
    return line;
}

} // namespace

live_session::live_session(const live_options& options)
    : options_(options), console_(!options.render.quiet && !options.render.json, options.render.json) {
    zelk::cli::render_options& render = options_.render;
    zelk::cli::configure_plugin_search(render.plugin_paths);
    box_ = zelk::cli::split_box_text(render.box_text);
    description_ = zelk::describe_class(zelk::cli::load_class(box_.class_name));
    for (const auto& setting : box_.settings) zelk::cli::check_setting(description_, setting);
    sets_ = zelk::cli::parse_sets(render.sets, description_);
    sends_ = zelk::cli::parse_sends(render.sends, description_);
    if (render.measure) zelk::cli::check_measurable(description_);

    // --measure keeps what the ports receive for the replay: two streams of doubles.
    constexpr double longest_recording_s = 600;
    if (render.measure && !options_.no_server && *render.duration_s > longest_recording_s) {
        throw usage_error("--measure keeps what the ports receive, at most " +
                          std::to_string(static_cast<int>(longest_recording_s)) +
                          " s of it; give a shorter --duration");
    }
    // A box of more than two signal inlets has one channel per inlet before its trigger inlet.
    const int inlets = zelk::cli::signal_inlets_of(render.box_text);
    channels_ = inlets > 2 ? std::min(inlets - 1, jack_audio::max_channels) : 1;
    trigger_inlet_ = inlets > 2 ? inlets - 1 : 1;
    check_connect_count(options_, channels_);
    if (!options_.no_server) {
        jack_ = std::make_unique<jack_audio>(options_.client_name, channels_);
        render.sample_rate = jack_->sample_rate();
        render.vector_size = jack_->buffer_size();
    }
    inputs_.emplace(zelk::cli::prepare_inputs(render));
    for (const auto& warning : inputs_->warnings) zelk::cli::warn(warning);
    if (std::string note = zelk::cli::unused_arguments_note(box_); !note.empty()) zelk::cli::warn(note);
    frame_ms_ = 1000.0 / render.fps;
    outputs_.emplace(render, frame_ms_);

    zelk::set_clock_mode(zelk::clock_mode::real_time);
    // The JACK client's thread serves the main thread's turns while it sleeps.
    if (!zelk::set_external_audio(jack_ != nullptr, jack_ != nullptr))
        throw usage_error("the host's audio is already running");
    // Headless with no picture to write, nobody would see a paint: the box's repaints paint
    // nothing (its redraw requests and their turns go on), as a host leaves a box it does not show.
    zelk::set_boxes_painted(!options_.headless || outputs_->wants_end_picture() || outputs_->wants_frames());
    try {
        zelk::set_sample_rate(inputs_->sample_rate);
        zelk::set_vector_size(render.vector_size);
        object_ = zelk::create_object(render.box_text);
        console_.flush();
        if (object_ == nullptr) throw usage_error("cannot create '" + render.box_text + "'");
        zelk::cli::warn_of_stored_values(description_, box_, object_);
        view_ = zelk::box_view(object_, 0);
        if (view_ == nullptr) throw usage_error(box_.class_name + " has no box to draw");
        if (render.size) zelk::set_box_size(object_, render.size->width, render.size->height);
        zelk::cli::check_device_pixels(object_, view_, render.scale);
        if (render.scale != 1.0) zelk::set_view_scale(view_, render.scale);
        start_audio();
    } catch (...) {
        // A port that will not connect comes after the audio started: stop it all again.
        release();
        throw;
    }
}

live_session::~live_session() { release(); }

void live_session::release() {
    if (jack_) jack_->deactivate();
    if (object_ != nullptr) {
        if (zelk::dsp_running()) zelk::dsp_stop();
        zelk::free_object(object_);
        object_ = nullptr;
    }
    zelk::set_external_audio(false);
    zelk::set_boxes_painted(true);
}

bool live_session::value_from_port() const { return jack_ && !options_.render.input_file && !options_.render.signal; }

// The --connect sources in order: one per channel port while the ports feed the channels, then
// the trigger port.
jack_audio::port_index live_session::connect_target(size_t i) const {
    if (value_from_port() && i < static_cast<size_t>(channels_)) return static_cast<jack_audio::port_index>(i);
    return jack_->trigger_port();
}

void live_session::start_audio() {
    const zelk::cli::render_options& render = options_.render;
    zelk::connect_signal(
        object_, 0,
        tap_.wrap(value_from_port() ? jack_->port_source(jack_audio::in_port) : inputs_->value.signal_source()));
    // The channels after the first play their ports.
    if (jack_) {
        for (int c = 1; c < channels_; ++c) zelk::connect_signal(object_, c, jack_->port_source(c));
    }
    trigger_from_port_ = jack_ && !inputs_->trigger;
    if (inputs_->trigger) zelk::connect_signal(object_, trigger_inlet_, inputs_->trigger->signal_source());
    zelk::dsp_start();
    console_.flush();
    start_ms_ = zelk::now_ms();
    start_frames_ = zelk::frames_processed();
    outlets_.emplace(object_, start_ms_, start_frames_, render.bangs, render.outlets);
    if (render.measure) {
        changes_.push_back({0, zelk::cli::read_capture_settings(object_, zelk::cli::check_measurable(description_))});
        if (jack_) jack_->record(start_frames_, frames_for(*render.duration_s, inputs_->sample_rate));
    }
    if (jack_) {
        jack_->activate();
        for (size_t i = 0; i < options_.connect.size(); ++i) jack_->connect(connect_target(i), options_.connect[i]);
        follow_trigger_port();
    }
    cpu_start_ms_ = process_cpu_ms();
    follow_paint_interval();
}

// The server's new sample rate or block size: the box's audio starts again with them, as a
// host restarts its audio when the device changes.
void live_session::restart_audio() {
    // The server reports its format once when the client starts: that is no change.
    if (jack_->sample_rate() == host_sample_rate() && jack_->buffer_size() == host_vector_size()) return;
    zelk::dsp_stop();
    zelk::set_sample_rate(jack_->sample_rate());
    zelk::set_vector_size(jack_->buffer_size());
    zelk::dsp_start();
    ++audio_restarts_;
}

// The trigger inlet counts as connected only while the `trigger` port has a connection.
void live_session::follow_trigger_port() {
    if (!trigger_from_port_) return;
    bool connected = jack_->port_connected(jack_->trigger_port());
    if (connected == trigger_on_) return;
    trigger_on_ = connected;
    if (connected)
        zelk::connect_signal(object_, trigger_inlet_, jack_->port_source(jack_->trigger_port()));
    else
        zelk::disconnect_signal(object_, trigger_inlet_);
}

void live_session::tick() {
    if (jack_) {
        if (lost_server_) return;
        if (auto reason = jack_->server_gone()) {
            lost_server_ = *reason;
            return;
        }
        if (jack_->take_format_change()) restart_audio();
        if (jack_->take_connection_change()) follow_trigger_port();
    }
    zelk::run_pending();
    // A trigger at 1000 Hz sends a thousand bangs a second: taken at every tick, the host's record
    // stays as short as one tick's worth, and only what the report asked for is kept.
    outlets_->take();

    const double elapsed_ms = zelk::now_ms() - start_ms_;

    while (next_set_ < sets_.size() && sets_[next_set_].when.time_s * 1000.0 <= elapsed_ms) {
        const zelk::cli::parsed_set& set = sets_[next_set_++];
        bool ok = zelk::attr_set(object_, set.setting.name, set.setting.values);
        console_.flush();
        if (!ok) throw usage_error("cannot apply --set '" + set.when.text + "'");
        if (options_.render.measure) {
            changes_.push_back({zelk::frames_processed() - start_frames_,
                                zelk::cli::read_capture_settings(object_, zelk::cli::check_measurable(description_))});
        }
    }
    while (next_send_ < sends_.size() && sends_[next_send_].time_s * 1000.0 <= elapsed_ms) {
        const zelk::cli::timed_send& send = sends_[next_send_++];
        bool ok = zelk::send_message(object_, send.selector, zelk::parse_atoms(send.args));
        console_.flush();
        if (!ok) throw usage_error("cannot send --send '" + send.text + "'");
    }
    if (outputs_->wants_frames()) {
        const int64_t total = zelk::cli::frame_total(options_.render.duration_s.value_or(0), options_.render.fps);
        while (next_frame_ < total && static_cast<double>(next_frame_ + 1) * frame_ms_ <= elapsed_ms) {
            outputs_->add_frame(zelk::cli::current_picture(view_), next_frame_++);
        }
    }
    follow_paint_interval(); // a --set may have changed it
    console_.flush();
}

void live_session::count_late_paints_from_now() {
    late_paints_before_ = 0;
    late_interval_ = -1;
    follow_paint_interval();
}

// As `zelk bench` counts them: a paint is late when it comes more than its interval plus one
// display frame (at 120 a second) after the one before it; the host counts them as it paints,
// afresh from each change of the interval, and not at all while it is 0 (paints on demand only).
void live_session::follow_paint_interval() {
    constexpr double fastest_repaint_ms = 1000.0 / 120.0;
    const double interval = zelk::cli::attribute_number(object_, "interval", 40);
    if (interval == late_interval_) return;
    if (late_interval_ > 0) late_paints_before_ += zelk::late_paint_count(view_);
    late_interval_ = interval;
    if (interval > 0) zelk::count_late_paints(view_, std::max(interval, fastest_repaint_ms) + fastest_repaint_ms);
}

int64_t live_session::late_paints() const {
    return late_paints_before_ + (late_interval_ > 0 ? zelk::late_paint_count(view_) : 0);
}

double live_session::ms_to_next_tick(double longest_ms) const {
    const double elapsed_ms = zelk::now_ms() - start_ms_;
    double next = elapsed_ms + longest_ms;
    if (next_set_ < sets_.size()) next = std::min(next, sets_[next_set_].when.time_s * 1000.0);
    if (next_send_ < sends_.size()) next = std::min(next, sends_[next_send_].time_s * 1000.0);
    if (outputs_->wants_frames()) next = std::min(next, static_cast<double>(next_frame_ + 1) * frame_ms_);
    if (options_.render.duration_s) next = std::min(next, *options_.render.duration_s * 1000.0);
    return std::max(0.0, next - elapsed_ms);
}

bool live_session::duration_over() const {
    return options_.render.duration_s && elapsed_s() >= *options_.render.duration_s;
}

double live_session::elapsed_s() const { return (zelk::now_ms() - start_ms_) / 1000.0; }

void live_session::set_console_listener(std::function<void(const zelk::console_line&)> listener) {
    console_.set_listener(std::move(listener));
}

void live_session::set_outlet_listener(zelk::cli::outlet_drain::listener listener) {
    if (outlets_) outlets_->set_listener(std::move(listener));
}

bool live_session::set_attribute(const std::string& name, const zelk::atom_list& values) {
    bool ok = zelk::attr_set(object_, name, values);
    console_.flush();
    return ok;
}

zelk::cli::live_figures live_session::figures() const {
    zelk::cli::live_figures f;
    f.audio = jack_ ? "jack" : "host";
    f.client = jack_ ? jack_->client_name() : "";
    f.run_s = elapsed_s();
    if (jack_) {
        f.blocks = jack_->blocks();
        f.xruns = jack_->xruns();
        f.dropped_blocks = jack_->dropped_blocks();
    }
    f.audio_restarts = audio_restarts_;
    f.paints = zelk::paint_count(view_);
    f.late_paints = late_paints();
    double audio_s = static_cast<double>(zelk::frames_processed() - start_frames_) / inputs_->sample_rate;
    f.cpu_ms_per_audio_s = audio_s > 0 ? (process_cpu_ms() - cpu_start_ms_) / audio_s : 0;
    return f;
}

std::string live_session::inputs_line() const {
    auto port_text = [&](jack_audio::port_index index, const char* fed_by) {
        const std::string name = jack_->port_name(index);
        std::string text = name + " ";
        if (fed_by != nullptr) return text + "<- " + fed_by;
        std::vector<std::string> from = jack_->connections(index);
        if (from.empty()) {
            return text + "not connected (jack_connect PORT " + jack_->client_name() + ":" + name +
                   ", or --connect PORT)";
        }
        for (size_t i = 0; i < from.size(); ++i) text += (i == 0 ? "<- " : ", ") + from[i];
        return text;
    };
    if (!jack_) return "in <- " + inputs_->value.description();
    const std::string value = value_from_port() ? std::string() : inputs_->value.description();
    const std::string trigger = inputs_->trigger ? inputs_->trigger->description() : std::string();
    std::string line = port_text(jack_audio::in_port, value_from_port() ? nullptr : value.c_str());
    for (int c = 1; c < channels_; ++c) line += " | " + port_text(c, nullptr);
    return line + " | " + port_text(jack_->trigger_port(), inputs_->trigger ? trigger.c_str() : nullptr);
}

std::string live_session::status_line() const {
    zelk::cli::live_figures f = figures();
    // A narrow window wraps the line between its items, never between a count and its name.
    const char* const nbsp = "\u00a0";
    std::ostringstream text;
    text << (jack_ ? "JACK " + f.client : std::string("host audio")) << ", " << inputs_->sample_rate << nbsp << "Hz, "
         << host_vector_size() << nbsp << "frames | xruns" << nbsp << f.xruns << " | dropped" << nbsp << "blocks"
         << nbsp << f.dropped_blocks << " | late" << nbsp << "paints" << nbsp << f.late_paints;
    return text.str();
}

int live_session::finish() {
    if (finished_) return 0;
    finished_ = true;
    if (jack_) jack_->stop_delivering();
    zelk::cli::live_figures live = figures();
    if (jack_) jack_->deactivate();
    zelk::dsp_stop();
    // The scope drains once a millisecond: let it take the last block fed, so that the picture,
    // the bangs and the measurements cover the same samples. The queued work runs in passes with
    // a deadline of our own: the scope's clocks go on queueing work while the main thread runs it.
    const double settled_ms = zelk::now_ms() + 3;
    while (zelk::now_ms() < settled_ms) {
        zelk::run_pending();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    console_.flush();

    const zelk::cli::render_options& render = options_.render;
    zelk::cli::render_summary summary;
    summary.box_text = render.box_text;
    summary.input = value_from_port() ? jack_->client_name() + ":" + jack_->port_name(jack_audio::in_port) +
                                            (options_.connect.empty() ? "" : " <- " + options_.connect[0])
                                      : inputs_->value.description();
    for (size_t i = 0; i < options_.connect.size() && !inputs_->trigger; ++i)
        if (connect_target(i) == jack_->trigger_port())
            summary.trigger_input = jack_->client_name() + ":trigger <- " + options_.connect[i];
    if (inputs_->trigger) summary.trigger_input = inputs_->trigger->description();
    summary.sample_rate = inputs_->sample_rate;
    summary.vector_size = host_vector_size(); // the server's, after any change
    summary.duration_s = live.run_s;
    summary.frames_fed = zelk::frames_processed() - start_frames_;
    summary.report_bangs = render.bangs;
    summary.report_outlets = render.outlets;
    outlets_->take();
    summary.outlets = outlets_->events();
    summary.bangs = outlets_->bangs();
    summary.bangs_counted = outlets_->bang_count();
    if (render.measure) {
        std::vector<double> value_kept, trigger_kept;
        std::vector<std::vector<double>> channels_kept; // channels 2 and up
        if (jack_) {
            value_kept = jack_->recording(jack_audio::in_port);
            trigger_kept = jack_->recording(jack_->trigger_port());
            for (int c = 1; c < channels_; ++c) channels_kept.push_back(jack_->recording(c));
        }
        auto kept_at = [](const std::vector<double>& kept, int64_t frame) {
            return frame >= 0 && frame < static_cast<int64_t>(kept.size()) ? kept[static_cast<size_t>(frame)] : 0.0;
        };
        auto value = [&](int64_t frame) {
            return value_from_port() ? kept_at(value_kept, frame) : inputs_->value.at(frame);
        };
        auto trigger = [&](int64_t frame) {
            if (inputs_->trigger) return inputs_->trigger->at(frame);
            return trigger_on_ ? kept_at(trigger_kept, frame) : value(frame);
        };
        int64_t replayed = summary.frames_fed;
        if (value_from_port() || trigger_on_)
            replayed = std::min<int64_t>(replayed, static_cast<int64_t>(value_kept.size()));
        // norv.multiscope~ has a trigger inlet of its own, even with one channel: while nothing
        // feeds it, it gives 0, never the first channel again.
        const bool own_trigger_inlet = zelk::cli::check_measurable(description_) == zelk::cli::capture_kind::multi;
        if (channels_ > 1 || own_trigger_inlet) {
            // Every channel from its port (silence without a server).
            summary.shown = zelk::cli::replay_capture(
                changes_, replayed, channels_, inputs_->sample_rate, [&](int k, int64_t frame) {
                    if (k == 0) return value(frame);
                    if (k < channels_) {
                        const size_t c = static_cast<size_t>(k - 1);
                        return c < channels_kept.size() ? kept_at(channels_kept[c], frame) : 0.0;
                    }
                    if (inputs_->trigger) return inputs_->trigger->at(frame);
                    return trigger_on_ ? kept_at(trigger_kept, frame) : 0.0;
                });
        } else {
            summary.shown = zelk::cli::replay_capture(changes_, replayed, value, trigger, inputs_->sample_rate);
        }
        for (const auto& channel : summary.shown->channels)
            summary.channel_measures.push_back(zelk::cli::measure_samples(channel, inputs_->sample_rate));
        summary.measured = zelk::cli::measure_samples(summary.shown->shown, inputs_->sample_rate);
    }
    summary.png = render.out_png;
    summary.animation = render.animation;
    summary.frames_dir = render.frames_dir;
    summary.live = live;

    std::optional<zelk::image> end_picture;
    if (outputs_->wants_end_picture()) {
        zelk::paint_view(view_);
        end_picture = zelk::cli::current_picture(view_);
    }
    outputs_->commit(end_picture ? &*end_picture : nullptr);
    summary.frame_count = outputs_->frames_added();
    outputs_->say_what_was_written(end_picture ? &*end_picture : nullptr);
    summary.console = console_.kept();
    // The run's own figures go where render's lines go, so that standard output carries the
    // report alone (the JSON report keeps them inside).
    if (!render.json) {
        summary.live.reset();
        if (!render.quiet) std::fputs(live_figures_line(live).c_str(), stderr);
    }
    zelk::cli::print_report(render.json ? zelk::cli::report_json(summary) : zelk::cli::report_text(summary));
    if (lost_server_) {
        std::fprintf(stderr, "zelk: the JACK server went away after %.3f s%s; what was kept until then is written\n",
                     live.run_s, lost_server_->empty() ? "" : (" (" + *lost_server_ + ")").c_str());
        return zelk::cli::error_exit_status;
    }
    return 0;
}

} // namespace zelk::live
