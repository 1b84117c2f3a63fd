// files.h -- the folders searched for plug-in libraries and by host_locate_file.
#pragma once

#include <string>
#include <vector>

namespace host_kit {

// Appends a folder. The value of ZELK_PATH (folders separated by ':') joins the path the first
// time anyone looks at it. Any thread.
void add_search_path(const std::string& folder);
// The folders, in order. Any thread.
std::vector<std::string> search_path();

} // namespace host_kit
