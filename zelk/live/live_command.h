// live_command.h -- `zelk live`: one object, live audio, and its box in a window (or --headless).
// Main thread; one run per process, as render.
#pragma once

#include "zelk/cli/text/command.h"
#include "zelk/live/live_options.h"

namespace zelk::live {

// Returns the exit status (0). Throws usage_error for everything the user can get wrong, and
// when the audio server goes away; by then no output file has been left behind.
int run_live(const live_options& options);

// Its row of the command table.
zelk::cli::command live_command();

} // namespace zelk::live
