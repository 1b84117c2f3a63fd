/*
 * Holds the program's own help entry and looks up a command's entry by name. The program's entry
 * is kept apart from the list of commands, so a lookup finds it only if the caller's list contains
 * it.
 */
#include "zelk/cli/text/command_doc.h"

namespace zelk::cli {

const command_doc& program_doc() {
    // Built once, on the first call, and then shared by reference; C++ makes that initialisation
    // thread-safe.
    static const command_doc doc{
        "zelk",
        "[--help | --version] COMMAND [OPTIONS] [BOX TEXT]",
        "the reference host of norv.scope~",
        "zelk is the reference host for norv.scope~: it loads the plug-in as a host does, feeds it "
        "audio in virtual time and renders what the box draws.",
        {{"--help", "-h", nullptr, "print this help; after a command, the help of that command"},
         {"--version", "-V", nullptr, "print the version"}},
        {{"plug-ins",
          "  Plug-ins are found by class name (CLASS.so) in: the folders of ZELK_PATH\n"
          "  (':'-separated), those given with --path, then the plug-in folder of this\n"
          "  zelk. 'zelk inspect --list' names the classes found there.\n"},
         {"exit status",
          "  0 on success, 2 on any error, 128 + the signal's number when a signal stops\n"
          "  it (130 for Ctrl-C).\n"}},
    };
    return doc;
}

const command_doc* find_command_doc(const std::vector<command_doc>& commands, const std::string& name) {
    for (const auto& doc : commands) {
        // Points into the caller's vector, so it lasts only while that vector is unchanged.
        if (doc.name == name) return &doc;
    }
    return nullptr;
}

} // namespace zelk::cli
