// live_session.h -- one object run live: its box, its audio (a JACK client, or the host's own
// audio thread with --no-server), the timed changes, the counters, and the report at the end.
//
// The window and the headless driver both run a session the same way: construct it (which
// refuses everything that can be refused before audio starts), call tick() from the main loop
// after each of its wake-ups and by ms_to_next_tick(), and finish() once. Main thread.
#pragma once

#include "zelk/cli/run/console_relay.h"
#include "zelk/cli/run/run_inputs.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/run/run_outputs.h"
#include "zelk/cli/run/run_report.h"
#include "zelk/cli/run/run_steps.h"
#include "zelk/live/jack_audio.h"
#include "zelk/live/live_options.h"
#include "zelk/live/sample_tap.h"
#include "zelk/runtime/zelk.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::live {

class live_session {
public:
    // Throws usage_error (no server, a port that does not exist, a bad box or setting, an
    // output that cannot be made); nothing is left behind then.
    explicit live_session(const live_options& options);
    ~live_session();
    live_session(const live_session&) = delete;
    live_session& operator=(const live_session&) = delete;

    void* object() const { return object_; }
    void* view() const { return view_; }
    const zelk::class_info& description() const { return description_; }
    const live_options& options() const { return options_; }

    // The main thread's share of the run: the runtime's queued work (the box's paints among
    // it), the server's news, due --set changes, --send messages and frames. When the server
    // went away it does nothing more: server_lost() says so, and finish() writes what was kept.
    void tick();
    bool server_lost() const { return lost_server_.has_value(); }
    // --duration has run out.
    bool duration_over() const;
    double elapsed_s() const;
    // "JACK zelk, 48000 Hz, 64 frames | xruns 0 | dropped blocks 0 | late paints 0"
    std::string status_line() const;
    // "in <- tone:out | trigger: not connected (jack_connect PORT zelk:trigger)"
    std::string inputs_line() const;
    // The newest samples the first inlet received, and their rate.
    const sample_tap& input_tap() const { return tap_; }
    double sample_rate() const { return inputs_->sample_rate; }
    // Console lines also go here as they arrive.
    void set_console_listener(std::function<void(const zelk::console_line&)> listener);
    // Hands every outlet message to `listener` as the session takes it from the host.
    void set_outlet_listener(zelk::cli::outlet_drain::listener listener);
    // Sets an attribute as --set does; false when the object refused it (it says why on the console).
    bool set_attribute(const std::string& name, const zelk::atom_list& values);

    // Late paints count from now on (a window that has just come up held the main loop).
    void count_late_paints_from_now();
    // How long the main loop may wait for the host before the next tick is due (a --set, a
    // --send, a frame, the end of --duration), `longest_ms` at most.
    double ms_to_next_tick(double longest_ms) const;

    // Stops the audio, writes the outputs and prints the report. Returns the exit status: an
    // error's when the server went away during the run (what was kept is written all the same).
    int finish();

private:
    void start_audio();
    // Stops the audio and frees the object; the destructor, or a constructor that fails.
    void release();
    void restart_audio();
    void follow_trigger_port();
    // The `in` port feeds the first inlet; a file or a test signal plays instead of it.
    bool value_from_port() const;
    // The port the i-th --connect goes to: `in` first while it feeds the first inlet, then `trigger`.
    jack_audio::port_index connect_target(size_t i) const;
    zelk::cli::live_figures figures() const;
    void follow_paint_interval();
    int64_t late_paints() const;

    live_options options_;
    zelk::cli::box_text_parts box_;
    zelk::class_info description_;
    std::vector<zelk::cli::parsed_set> sets_; // in time order
    size_t next_set_ = 0;
    std::vector<zelk::cli::timed_send> sends_; // in time order
    size_t next_send_ = 0;
    std::unique_ptr<jack_audio> jack_;
    std::optional<zelk::cli::run_inputs> inputs_;
    std::optional<zelk::cli::run_outputs> outputs_;
    double frame_ms_ = 40;
    int64_t next_frame_ = 0;
    zelk::cli::console_relay console_;
    void* object_ = nullptr;
    void* view_ = nullptr;
    // The box's channels (signal inlets before its trigger inlet; 1 but for norv.multiscope~),
    // each fed by a port, and the trigger inlet's index.
    int channels_ = 1;
    int trigger_inlet_ = 1;
    bool trigger_from_port_ = false; // the trigger inlet follows the `trigger` port
    bool trigger_on_ = false;

    double start_ms_ = 0;
    int64_t start_frames_ = 0;
    double cpu_start_ms_ = 0;
    std::vector<zelk::cli::settings_change> changes_; // with --measure
    std::optional<zelk::cli::outlet_drain> outlets_;  // takes the host's record at every tick
    int64_t audio_restarts_ = 0;
    int64_t late_paints_before_ = 0; // counted under an earlier interval
    double late_interval_ = -1;      // the interval the host counts late paints by now
    bool finished_ = false;
    std::optional<std::string> lost_server_; // why the server went away
    sample_tap tap_;
};

} // namespace zelk::live
