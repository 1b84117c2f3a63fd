// zelk -- the command line of the reference host: see the scope without the host application.
#include "zelk/cli/command_line.h"
#include "zelk/cli/help_text.h"
#include "zelk/cli/inspect.h"
#include "zelk/cli/render.h"
#include "zelk/cli/usage_error.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

// Flushes stdout first so that text already printed comes before the error when both go to one
// place. Returns the status so that a handler can report and leave in one statement.
int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelk: %s\n", message.c_str());
    return zelk::cli::error_exit_status;
}

int run(const zelk::cli::command_line& command) {
    using zelk::cli::command_kind;
    switch (command.kind) {
    case command_kind::version:
        std::fputs(zelk::cli::version_text().c_str(), stdout);
        return 0;
    case command_kind::render:
        return zelk::cli::run_render(command.render);
    case command_kind::inspect:
        return zelk::cli::run_inspect(command.inspect);
    case command_kind::help:
        break;
    }
    // Reached through the help case, the one that breaks instead of returning; a topic other than
    // these two gets the main help.
    std::string text = command.help_topic == "render"    ? zelk::cli::render_help()
                       : command.help_topic == "inspect" ? zelk::cli::inspect_help()
                                                         : zelk::cli::main_help();
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Parsing is inside the try too, so what it throws ends in the same handlers as a failing run.
    // They are tried in order: bad_alloc, itself a std::exception, must stay ahead of the general
    // one to get its own message.
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return run(zelk::cli::parse_command_line(args));
    } catch (const zelk::cli::usage_error& error) {
        return fail(error.what());
    } catch (const zelk::cli::interrupted&) {
        fail("interrupted; no output written");
        return zelk::cli::interrupted_exit_status;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
