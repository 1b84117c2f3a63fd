/*
 * Turns a class name into a loaded class, or into a usage error that says where the search went
 * and which close names exist. configure_plugin_search fills the runtime's search path and belongs
 * before load_class, which depends on that path for the lookup, for its list of searched folders
 * and for its suggestions. The runtime's console is shared state: load_class empties it around the
 * lookup, so that it reads the lines of that load alone.
 */
#include "zelk/cli/run/plugin_search.h"

#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

bool is_folder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// readlink writes no terminating zero, so the string is built from the length it returns. A
// failure gives an empty string; /opt/bin/zelk gives /opt/bin.
std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string{} : exe.substr(0, slash);
}

// The last fallback is returned without a test, so the result may name a folder that does not
// exist.
std::string build_plugin_folder() {
#ifdef ZELK_INSTALLED_PLUGIN_DIR
    // An installed zelk, wherever its tree has been moved.
    std::string installed = executable_folder() + "/" + ZELK_INSTALLED_PLUGIN_DIR;
    if (is_folder(installed)) return canonical(installed);
#endif
    std::string beside = executable_folder() + "/../plugins";
    if (is_folder(beside)) return canonical(beside);
#ifdef ZELK_BUILD_PLUGIN_DIR
    return ZELK_BUILD_PLUGIN_DIR;
#else
    return beside;
#endif
}

std::string joined_search_path() {
    std::string text;
    for (const auto& folder : zelk::search_path()) text += (text.empty() ? "" : ":") + folder;
    return text;
}

} // namespace

std::vector<std::string> classes_on_search_path() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& folder : zelk::search_path()) {
        // With the error code, a folder that cannot be opened yields no entries instead of an
        // exception, and the other folders still count.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".so") names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    // unique drops equal neighbours only, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void configure_plugin_search(const std::vector<std::string>& extra_folders) {
    for (const auto& folder : extra_folders) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) {
            throw usage_error("bad value '" + folder + "' for --path: " + std::strerror(errno));
        }
        if (!S_ISDIR(status.st_mode)) {
            throw usage_error("bad value '" + folder + "' for --path: " + std::strerror(ENOTDIR));
        }
        // Each folder is added right after its own check: a bad second --path throws with the
        // first already added. A relative folder is made absolute here.
        zelk::add_search_path(canonical(folder));
    }
    zelk::add_search_path(build_plugin_folder());
}

host_class* load_class(const std::string& name) {
    // Lines left from earlier work would otherwise be taken for this load's and could supply a
    // false reason.
    zelk::console_clear();
    // What the library prints while its class registers comes back as console lines of the
    // class, for the command's console to pass on (or keep quiet about) with the object's own.
    host_class* cls = zelk::find_class(name);
    std::vector<zelk::console_line> lines = zelk::console_lines();
    zelk::console_clear();
    std::string reason;
    // The last error line wins as the reason; it is used only when no class came back.
    for (const auto& line : lines) {
        if (line.level == zelk::console_level::error) reason = line.text;
    }
    if (cls != nullptr) {
        for (const auto& line : lines) {
            if (line.level == zelk::console_level::post) host_object_post(line.object, line.text.c_str());
            if (line.level == zelk::console_level::warning) host_object_warn(line.object, line.text.c_str());
        }
        return cls;
    }
    // A library that registered nothing may have said why on its own streams.
    for (const auto& line : lines) {
        if (line.level != zelk::console_level::error)
            std::fprintf(stderr, "%s: %s\n", line.class_name.empty() ? "zelk" : line.class_name.c_str(),
                         line.text.c_str());
    }
    std::string message = "unknown class '" + name + "' (searched: " + joined_search_path() + ")" +
                          did_you_mean(name, classes_on_search_path());
    // The runtime says why a library that exists did not load; "not found" needs no repeating.
    if (!reason.empty() && reason.find("not found") == std::string::npos &&
        reason.find("no such") == std::string::npos && reason.find("No such") == std::string::npos) {
        message = "cannot load class '" + name + "': " + reason;
    }
    throw usage_error(message);
}

} // namespace zelk::cli
