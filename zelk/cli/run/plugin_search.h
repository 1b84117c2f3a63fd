// plugin_search.h -- where zelk looks for plug-in libraries, and loading a class from there.
//
// Order: the folders of ZELK_PATH (the runtime reads it at start-up), then every --path
// folder in the order given, then zelk's own plug-in folder: the installed one beside it
// (<exe dir>/../lib/zelk/plugins), else the build's <exe dir>/../plugins, else the folder
// compiled in as ZELK_BUILD_PLUGIN_DIR when zelk runs from elsewhere. Main thread.
#pragma once

#include "host/host.h"

#include <string>
#include <vector>

namespace zelk::cli {

// Adds the --path folders and the build's plug-in folder to the runtime's search path.
// Throws usage_error for a --path that is not a folder.
void configure_plugin_search(const std::vector<std::string>& extra_folders);

// The class registered under `name`, loading its library when needed. Throws usage_error
// naming the class (and the runtime's reason, when it gave one).
host_class* load_class(const std::string& name);

// The classes the search path offers, by the names of their libraries (CLASS.so), sorted,
// each once.
std::vector<std::string> classes_on_search_path();

} // namespace zelk::cli
