#include "zelk/live/live_command.h"

#include "zelk/cli/run/interrupt_watch.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/live/live_loop.h"
#include "zelk/live/live_session.h"
#include "zelk/live/live_window.h"

#include <csignal>
#include <cstdlib>

namespace zelk::live {
namespace {

// The loops have ended: a stopping signal (a closed terminal's SIGHUP, a SIGPIPE, ...) ends the
// run with no output, as it ends a render; SIGINT and SIGTERM end it as --duration does.
void take_up_signals(const zelk::cli::interrupt_watch& signals) {
    signals.check();
    zelk::clear_interrupt();
}

} // namespace

int run_live(const live_options& options) {
    // First of all, so that no output is ever staged without someone to clean it up. Every
    // signal makes the loops return (the host's interrupt); SIGINT and SIGTERM then finish
    // the run, the others stop it.
    zelk::cli::interrupt_watch signals(zelk::interrupt, {SIGINT, SIGTERM});
    // Before anything starts: without a display there is nothing to show the box on.
    if (!options.headless && !window_available()) {
        throw zelk::cli::usage_error(
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset "
            "or unreachable); run with --headless");
    }
    zelk::set_scheduler_grain(options.scheduler_grain_ms);
    live_session session(options);
    if (options.headless) {
        live_loop::run_headless(session);
        take_up_signals(signals);
        return session.finish();
    }
    live_loop loop(session);
    live_window window(session, loop);
    loop.run();
    take_up_signals(signals);
    return session.finish();
}

namespace {

zelk::cli::command_doc live_doc() {
    return {
        "live",
        "[OPTIONS] ['BOX TEXT']",
        "watch an object live: audio from a JACK server, the box in a window",
        "Creates the object from BOX TEXT as 'zelk render' does (same checks, --path, --set and "
        "test signals) and runs the host in real time: the audio comes from a running JACK server, "
        "whose process callback is the audio thread (the sample rate and the block size are the "
        "server's); the box shows in a window with an inspector of its attributes and a console "
        "strip. It runs until the window is closed, q is pressed, SIGINT or SIGTERM arrives, or "
        "--duration ends; then it prints the xruns, dropped blocks and late paints (--json as "
        "render).\n\n"
        "The client's input ports are 'in' and 'trigger', or 'in1' ... 'inN' and 'trigger' for a box "
        "with one signal inlet per channel (norv.multiscope~ N). The trigger inlet counts as "
        "connected only while the 'trigger' port has a connection (or a trigger signal or file is "
        "given). zelk never starts a JACK server: without one it says so, "
        "unless --no-server lets the host's own audio thread play --signal or --input.",
        live_option_docs(),
        {{"keys",
          "  space   freeze or unfreeze the scope (its 'active' attribute)\n"
          "  m       switch the mode (history, trigger)\n"
          "  t       step the trigger mode (auto, normal, single), for classes with\n"
          "          'trigger_mode'\n"
          "  a       arm for one capture, for classes that take 'arm'\n"
          "  s       save a PNG of the box at the window's scale as zelk-live-DATE-TIME.png\n"
          "  Escape  give the keys back to the box from an inspector entry\n"
          "  q       quit\n"},
         {"examples",
          "  zelk live --connect system:capture_1 'norv.scope~ @samples 4800'\n"
          "  zelk live --headless --connect tone:out -d 2 --bangs -o x.png '@mode trigger'\n"
          "  zelk live --no-server --signal square:freq=50 '@mode trigger @samples 1000'\n"}},
    };
}

} // namespace

zelk::cli::command live_command() { return zelk::cli::command_row(live_doc(), parse_live, run_live); }

} // namespace zelk::live
