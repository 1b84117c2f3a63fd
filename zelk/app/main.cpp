// zelk -- the command line of the reference host: see the scope without the host application.
#include "zelk/app/command_table.h"
#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/interrupt_watch.h"
#include "zelk/cli/run/plugin_search.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/option_table.h"
#include "zelk/cli/text/usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelk: %s\n", message.c_str());
    return zelk::cli::error_exit_status;
}

// An option of no table may be an attribute typed as an option ('--sampels' for '@samples'):
// say so when the class of the box has one of that name.
std::string unknown_option_text(const zelk::cli::unknown_option_error& error) {
    using namespace zelk::cli;
    size_t letters = error.option.find_first_not_of('-');
    if (letters == std::string::npos) return error.what();
    try {
        std::string box_text = default_box_text;
        for (const auto& word : error.words) {
            zelk::atom_list atoms = zelk::parse_atoms(word);
            if (!atoms.empty() && atoms.front().kind == HOST_ATOM_SYMBOL && word[0] != '@') {
                box_text = word;
                break;
            }
        }
        configure_plugin_search(error.plugin_paths);
        zelk::class_info cls = zelk::describe_class(load_class(split_box_text(box_text).class_name));
        if (auto attribute = nearest_name(error.option.substr(letters), attribute_names(cls))) {
            return "unknown option '" + error.option + "' for '" + error.command + "'; did you mean the attribute '@" +
                   *attribute + "' (as in '" + cls.name + " @" + *attribute + " VALUE')?";
        }
    } catch (const std::exception&) {
        // No class to ask: the plain message stands.
    }
    return error.what();
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        int status = zelk::app::parse_command_line(args)();
        // A report that never arrived is a failure, whatever the command did (a full disk,
        // a closed terminal).
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            int error = errno;
            return fail(std::string("cannot write to standard output: ") +
                        (error != 0 ? std::strerror(error) : "write error"));
        }
        return status;
    } catch (const zelk::cli::unknown_option_error& error) {
        return fail(unknown_option_text(error));
    } catch (const zelk::cli::usage_error& error) {
        return fail(error.what());
    } catch (const zelk::cli::interrupted& stop) {
        fail("interrupted; no output written");
        return stop.exit_status();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
