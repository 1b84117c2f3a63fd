// atom_text.h -- atoms as box text: reading what a user types, writing what the host shows.
#pragma once

#include "host_kit/atom_list.h"

#include <string>
#include <string_view>

namespace host_kit {

struct parsed_text {
    atom_list atoms;
    std::string error; // empty when the text was well formed
};

// Splits box text into atoms. Whitespace separates words; double quotes group words into one
// symbol; a backslash takes the next character literally. A quoted or escaped word is always a
// symbol. An unterminated quote is an error (the atoms read so far are kept). Any thread.
parsed_text parse_text(std::string_view text);

// One atom as text. quote: write symbols that would not read back as the same single symbol in
// double quotes, with '"' and '\' escaped. Floats always carry a '.' or an exponent so that they
// read back as floats. Any thread.
std::string format_atom(const host_atom& atom, bool quote);
std::string format_atoms(const host_atom* atoms, size_t count, bool quote);

// Interning shorthands.
host_symbol* sym(const char* text);
host_symbol* sym(const std::string& text);

} // namespace host_kit
