// dictionaries.h -- dictionaries and message buffers as the rest of the runtime reaches them.
#pragma once

#include "zelk/runtime/zelk.h"

#include <string>
#include <utility>
#include <vector>

namespace zelk::detail {

using dictionary_entries = std::vector<std::pair<std::string, atom_list>>;

// The entries of a live dictionary in order; false for anything else. Any thread.
bool read_dictionary(void* dictionary, dictionary_entries& out);
// host_object_free of a dictionary: gives up one reference. Main thread.
void release_dictionary(void* dictionary);
// host_object_free of a message buffer. Main thread.
void free_binbuf(void* binbuf);

} // namespace zelk::detail
