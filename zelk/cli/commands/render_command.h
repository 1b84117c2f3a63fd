// render_command.h -- `zelk render`: one object, fed audio in virtual time, and what its box shows.
// Main thread; the runtime is one per process, so one render per process.
#pragma once

#include "zelk/cli/run/run_options.h"

namespace zelk::cli {

// Returns the exit status (0). Throws usage_error for everything the user can get wrong; by
// then no output file has been left behind.
int run_render(const render_options& options);

} // namespace zelk::cli
