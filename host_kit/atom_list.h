// atom_list.h -- a list of atoms as the kit passes values around, and the atoms it makes.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host_kit {

using atom_list = std::vector<host_atom>;

// One atom of each kind; symbol_atom interns its text. Any thread.
host_atom long_atom(int64_t value);
host_atom float_atom(double value);
host_atom symbol_atom(const std::string& text);
host_atom object_atom(void* object);

// Box text to atoms and back, as a user types it and as the host writes it. Any thread.
atom_list parse_atoms(const std::string& text);
std::string atoms_to_string(const atom_list& atoms);

} // namespace host_kit
