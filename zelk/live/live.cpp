#include "zelk/live/live.h"

#include "zelk/cli/usage_error.h"
#include "zelk/live/live_loop.h"
#include "zelk/live/live_session.h"
#include "zelk/live/live_window.h"

#include <cstdlib>

namespace zelk::live {

int run_live(const zelk::cli::live_options& options) {
    // Before anything starts: without a display there is nothing to show the box on.
    if (!options.headless && !window_available()) {
        throw zelk::cli::usage_error(
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset "
            "or unreachable); run with --headless");
    }
    live_session session(options);
    if (options.headless) {
        live_loop::run_headless(session);
        return session.finish();
    }
    live_loop loop(session);
    live_window window(session, loop);
    loop.run();
    return session.finish();
}

} // namespace zelk::live
