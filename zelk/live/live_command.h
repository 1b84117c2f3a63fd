// live_command.h -- `zelk live`: one object, live audio, and its box in a window (or --headless).
// Main thread; one run per process, as render.
#pragma once

#include "zelk/cli/run/run_options.h"

namespace zelk::live {

// Returns the exit status (0). Throws usage_error for everything the user can get wrong, and
// when the audio server goes away; by then no output file has been left behind.
int run_live(const zelk::cli::live_options& options);

} // namespace zelk::live
