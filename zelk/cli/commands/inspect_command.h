// inspect_command.h -- `zelk inspect`: a class as the host's inspector shows it. Main thread.
#pragma once

#include "zelk/cli/run/run_options.h"

namespace zelk::cli {

// Returns the exit status (0); throws usage_error for an unknown class or bad box text.
int run_inspect(const inspect_options& options);

} // namespace zelk::cli
