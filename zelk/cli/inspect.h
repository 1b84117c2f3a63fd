// inspect.h -- `zelk inspect`: a class as the host's inspector shows it. Main thread.
#pragma once

#include "zelk/cli/command_line.h"

namespace zelk::cli {

// Returns the exit status (0); throws usage_error for an unknown class or bad box text.
int run_inspect(const inspect_options& options);

} // namespace zelk::cli
