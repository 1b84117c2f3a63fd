// plugins.cpp -- find_class: loading "<name>.so" from the search path on first use.
//
// Libraries are opened RTLD_NOW | RTLD_LOCAL: their host_* references resolve against this
// runtime, which is already loaded, and nothing of theirs leaks into the next library. A library
// stays loaded for the life of the process and its ext_main runs once.
#include "classes.h"
#include "console.h"
#include "host_time.h"
#include "objects.h"

#include <dlfcn.h>

#include <filesystem>
#include <set>

namespace zelk::detail {

namespace {

std::set<std::string>& loaded() { // main thread
    static auto* s = new std::set<std::string>;
    return *s;
}

host_class* registered_anywhere(const std::string& name) {
    host_class* cls = registered_class("box", name);
    return cls != nullptr ? cls : registered_class("nobox", name);
}

bool plausible_class_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

} // namespace zelk::detail

namespace zelk {

host_class* find_class(const std::string& name) {
    using namespace detail;
    if (!main_thread_or_error("find_class")) return nullptr;
    if (host_class* cls = registered_anywhere(name)) return cls;
    if (!plausible_class_name(name)) {
        console_error(nullptr, "\"" + name + "\" is not a class name");
        return nullptr;
    }
    std::string library;
    for (const std::string& folder : search_path()) {
        std::error_code ec;
        std::filesystem::path candidate = std::filesystem::path(folder) / (name + ".so");
        if (std::filesystem::is_regular_file(candidate, ec)) {
            library = candidate.string();
            break;
        }
    }
    if (library.empty()) {
        console_error(nullptr, name + ": no such object (no \"" + name + ".so\" in the search path)");
        return nullptr;
    }
    if (loaded().count(library) == 0) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            console_error(nullptr, name + ": cannot load \"" + library + "\": " + (why != nullptr ? why : "unknown error"));
            return nullptr;
        }
        void* entry = dlsym(handle, "ext_main");
        if (entry == nullptr) {
            console_error(nullptr, name + ": \"" + library + "\" has no ext_main");
            return nullptr;
        }
        loaded().insert(library);
        try {
            reinterpret_cast<void (*)(void*)>(entry)(application_object());
        } catch (...) {
            console_error(nullptr, name + ": ext_main of \"" + library + "\" raised an exception");
        }
    }
    if (host_class* cls = registered_anywhere(name)) return cls;
    console_error(nullptr, name + ": \"" + library + "\" registered no class of that name");
    return nullptr;
}

} // namespace zelk
