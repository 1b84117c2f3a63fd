// render_command.h -- `zelk render`: one object, fed audio in virtual time, and what its box shows.
// Main thread; the runtime is one per process, so one render per process.
#pragma once

#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

// Returns the exit status (0). Throws usage_error for everything the user can get wrong; by
// then no output file has been left behind.
int run_render(const render_options& options);

// Its words from `first` on; nothing when they ask for its help. Throws usage_error.
std::optional<render_options> parse_render(const std::vector<std::string>& args, size_t first);

// Its row of the command table.
command render_command();

} // namespace zelk::cli
