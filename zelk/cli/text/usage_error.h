// usage_error.h -- the one kind of failure the command line reports to its user.
//
// Everything a user can get wrong (a command, an option, a value, a file, an output) is thrown
// as a usage_error with a text that names what was wrong; main() prints it as "zelk: <text>"
// and exits with status 2. Nothing else is meant to escape to the user.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace zelk::cli {

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the user should know while the command goes on: "zelk: warning: <text>" on standard
// error, whatever --quiet says.
inline void warn(const std::string& text) { std::fprintf(stderr, "zelk: warning: %s\n", text.c_str()); }

// The status zelk exits with after any error.
inline constexpr int error_exit_status = 2;

// Thrown when a signal whose default action ends the process stops a run (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, ...: see interrupt_watch.h), after the handler has only set a flag: unwinding
// removes the staged outputs as any error does.
struct interrupted : std::runtime_error {
    explicit interrupted(int signal_number) : std::runtime_error("interrupted"), signal(signal_number) {}
    int signal; // the signal that asked to stop
    // 128 + the signal's number, as shells report a program a signal ended (130 for SIGINT).
    int exit_status() const { return 128 + signal; }
};

} // namespace zelk::cli
