#include "zelk/live/live.h"

#include "zelk/cli/interrupt_watch.h"
#include "zelk/cli/usage_error.h"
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

int run_live(const zelk::cli::live_options& options) {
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

} // namespace zelk::live
