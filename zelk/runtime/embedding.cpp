// embedding.cpp -- the parts of zelk.h that the host kit does for zelk, as zelk's own calls.
#include "host_kit/atom_list.h"
#include "host_kit/attributes.h"
#include "host_kit/boxes.h"
#include "host_kit/console.h"
#include "host_kit/dictionaries.h"
#include "host_kit/dispatch.h"
#include "host_kit/files.h"
#include "host_kit/objects.h"
#include "zelk/runtime/zelk.h"

namespace zelk {

// Every function from here down hands its arguments unchanged to the host_kit function of the same
// name and returns that result. Nothing is checked here, so what a bad argument does is decided
// there. The host_kit:: prefix is essential: without it, a call could resolve to the zelk function
// itself and recurse without end.
atom_list parse_atoms(const std::string& text) { return host_kit::parse_atoms(text); }
std::string atoms_to_string(const atom_list& atoms) { return host_kit::atoms_to_string(atoms); }
host_atom long_atom(int64_t value) { return host_kit::long_atom(value); }
host_atom float_atom(double value) { return host_kit::float_atom(value); }
host_atom symbol_atom(const std::string& text) { return host_kit::symbol_atom(text); }
host_atom object_atom(void* object) { return host_kit::object_atom(object); }

// Returned by value, so the caller's lines outlast a later console_clear().
std::vector<console_line> console_lines() { return host_kit::console_lines(); }
void console_clear() { host_kit::console_clear(); }

void add_search_path(const std::string& folder) { host_kit::add_search_path(folder); }
std::vector<std::string> search_path() { return host_kit::search_path(); }

// A raw pointer with no owner attached: the caller has to keep it for free_object().
void* create_object(const std::string& box_text) { return host_kit::create_object(box_text); }
void free_object(void* object) { host_kit::free_object(object); }

bool send_message(void* object, const std::string& selector, const atom_list& args, int inlet) {
    return host_kit::send_message(object, selector, args, inlet);
}
bool attr_set(void* object, const std::string& name, const atom_list& values) {
    return host_kit::attr_set(object, name, values);
}
// An empty optional differs from an optional holding a list of no atoms, so test it before reading
// the list.
std::optional<atom_list> attr_get(void* object, const std::string& name) { return host_kit::attr_get(object, name); }

bool dictionary_set(void* dictionary, const std::string& key, const atom_list& value) {
    return host_kit::dictionary_set(dictionary, key, value);
}
// As with attr_get(), no value and an empty list are different answers.
std::optional<atom_list> dictionary_get(void* dictionary, const std::string& key) {
    return host_kit::dictionary_get(dictionary, key);
}
std::vector<std::string> dictionary_keys(void* dictionary) { return host_kit::dictionary_keys(dictionary); }
bool dictionary_register(void* dictionary, const std::string& name) {
    return host_kit::dictionary_register(dictionary, name);
}
std::vector<atom_list> store_preset(void* object) { return host_kit::store_preset(object); }

// The index goes through as given, with no comparison against box_view_count() here.
void* box_view(void* object, int index) { return host_kit::box_view(object, index); }
int box_view_count(void* object) { return host_kit::box_view_count(object); }
void* add_view(void* object, const host_rect& rect, double scale) { return host_kit::add_view(object, rect, scale); }
// The result is the rectangle host_kit reports, not one made here from the width and height asked
// for.
host_rect set_box_size(void* object, double width, double height) {
    return host_kit::set_box_size(object, width, height);
}

} // namespace zelk
