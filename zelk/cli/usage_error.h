// usage_error.h -- the one kind of failure the command line reports to its user.
//
// Everything a user can get wrong (a command, an option, a value, a file, an output) is thrown
// as a usage_error with a text that names what was wrong; main() prints it as "zelk: <text>"
// and exits with status 2. Nothing else is meant to escape to the user.
#ifndef ZELK_CLI_USAGE_ERROR_H
#define ZELK_CLI_USAGE_ERROR_H

#include <stdexcept>
#include <string>

namespace zelk::cli {

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The status zelk exits with after any error.
inline constexpr int error_exit_status = 2;

// Thrown when the user interrupts a render (SIGINT, SIGTERM), after the signal handler has
// only set a flag: unwinding removes the staged outputs as any error does.
struct interrupted : std::runtime_error {
    interrupted() : std::runtime_error("interrupted") {}
};

// 128 + SIGINT, as shells report an interrupted program.
inline constexpr int interrupted_exit_status = 130;

} // namespace zelk::cli

#endif // ZELK_CLI_USAGE_ERROR_H
