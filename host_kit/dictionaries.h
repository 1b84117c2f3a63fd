// dictionaries.h -- dictionaries and message buffers as the rest of the runtime reaches them.
#pragma once

#include "host_kit/atom_list.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host_kit {

using dictionary_entries = std::vector<std::pair<std::string, atom_list>>;

// The entries of a live dictionary in order; false for anything else. Any thread.
bool read_dictionary(void* dictionary, dictionary_entries& out);
// host_object_free of a dictionary: gives up one reference. Main thread.
void release_dictionary(void* dictionary);
// Entries of a dictionary, kept in the order first set; names that host_dictionary_find_retain
// finds (registration holds no reference; an empty name ends it). Main thread.
bool dictionary_set(void* dictionary, const std::string& key, const atom_list& value);
std::optional<atom_list> dictionary_get(void* dictionary, const std::string& key);
std::vector<std::string> dictionary_keys(void* dictionary);
bool dictionary_register(void* dictionary, const std::string& name);
// One object's preset as the host stores it: the messages its "preset" method appends. Main thread.
std::vector<atom_list> store_preset(void* object);

// host_object_free of a message buffer. Main thread.
void free_binbuf(void* binbuf);

} // namespace host_kit
