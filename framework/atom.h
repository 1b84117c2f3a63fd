// atom.h -- the host's tagged value cell, and sequences of them.
//
// An atom has exactly the host's layout (16 bytes: kind, then the value at byte 8), so argument
// arrays pass between host and framework by plain copying. Every argument list and every result
// in the framework is an `atoms`; an empty one means "no result".
//
// Atoms are plain values: no locking, no ownership. Reading an atom as another kind than it
// holds gives the host's conversion (integers and floats convert numerically, other mismatches
// read as 0 / null).
#pragma once

#include "framework/symbol.h"
#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace quaddle::mirt {

class atom {
public:
    // Kind 0, value 0.
    atom() : atom_{} {}

    // Integers, bools and enumerations are stored widened to a signed 64-bit integer.
    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) atom(T value) : atom_{} {
        host_atom_set_long(&atom_, widen(value));
    }
    atom(double value) : atom_{} { host_atom_set_float(&atom_, value); }
    atom(float value) : atom_{} { host_atom_set_float(&atom_, value); }
    atom(const symbol& value) : atom_{} { host_atom_set_symbol(&atom_, value.handle()); }
    // Texts are interned (main thread at run time, by convention).
    atom(const char* text) : atom{symbol{text}} {}
    atom(const std::string& text) : atom{symbol{text}} {}
    atom(void* object) : atom_{} { host_atom_set_object(&atom_, object); }
    atom(std::nullptr_t) : atom{static_cast<void*>(nullptr)} {}
    // A copy of a host atom: kind and value.
    atom(const host_atom& raw) : atom_{} {
        atom_.kind = raw.kind;
        atom_.value = raw.value;
    }

    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) operator T() const {
        const int64_t v = host_atom_get_long(&atom_);
        if constexpr (std::is_same_v<T, bool>)
            return v != 0;
        else
            return static_cast<T>(v);
    }
    operator double() const { return host_atom_get_float(&atom_); }
    operator float() const { return static_cast<float>(host_atom_get_float(&atom_)); }
    operator symbol() const { return symbol{host_atom_get_symbol(&atom_)}; }
    operator void*() const { return host_atom_get_object(&atom_); }

    // The text of the symbol the atom holds (the empty text for other kinds).
    std::string text() const { return static_cast<symbol>(*this).str(); }

    // 0 nothing, 1 integer, 2 float, 3 symbol, 4 object (HOST_ATOM_*).
    uint16_t kind() const { return atom_.kind; }
    bool is_numeric() const { return atom_.kind == HOST_ATOM_LONG || atom_.kind == HOST_ATOM_FLOAT; }

    // The host's view of this cell.
    const host_atom& raw() const { return atom_; }
    host_atom& raw() { return atom_; }

private:
    template <class T>
    static int64_t widen(T value) {
        if constexpr (std::is_enum_v<T>)
            return static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value));
        else if constexpr (std::is_same_v<T, bool>)
            return value ? 1 : 0;
        else
            return static_cast<int64_t>(value);
    }

    host_atom atom_;
};

static_assert(sizeof(atom) == sizeof(host_atom), "an atom is a host atom");
static_assert(std::is_standard_layout_v<atom>, "atoms are copied to and from host arrays");

using atoms = std::vector<atom>;

// The host's view of a whole sequence (contiguous, same layout). Null for an empty sequence is
// fine: the host never reads past the count.
inline host_atom* host_atoms(atoms& list) { return reinterpret_cast<host_atom*>(list.data()); }
inline const host_atom* host_atoms(const atoms& list) { return reinterpret_cast<const host_atom*>(list.data()); }

// One atom per host atom in [first, last), in order.
inline atoms to_atoms(const host_atom* first, const host_atom* last) {
    atoms result;
    if (first == nullptr || last <= first) return result;
    result.reserve(static_cast<std::size_t>(last - first));
    for (const host_atom* a = first; a != last; ++a) result.emplace_back(*a);
    return result;
}

// Count-based form of the above, for host routines that pass (count, pointer). A template so
// that a literal 0 count is a count, not a null pointer.
template <class N>
requires std::is_integral_v<N> atoms to_atoms(N count, const host_atom* first) {
    return count > 0 && first != nullptr ? to_atoms(first, first + count) : atoms{};
}

// One float atom per double, in order.
inline atoms to_atoms(const std::vector<double>& values) {
    atoms result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) result[i] = atom{values[i]};
    return result;
}

// Every atom read as a double, in order.
inline std::vector<double> to_doubles(const atoms& list) {
    std::vector<double> result;
    if (!list.empty()) result.reserve(list.size());
    for (const atom& a : list) result.push_back(static_cast<double>(a));
    return result;
}

// The atoms as the host writes them (flags 2: symbols quoted when they would not read back as
// one). On failure posts "problem geting text from atoms" to the console and gives "".
// Main thread.
inline std::string atoms_to_text(const atoms& list) {
    int32_t size = 0;
    char* text = nullptr;
    const host_err err = host_atoms_to_text(static_cast<int64_t>(list.size()), host_atoms(list), &size, &text, 2);
    std::string result;
    if (err != 0)
        host_object_error(nullptr, "problem geting text from atoms");
    else if (text != nullptr)
        result = text;
    if (text != nullptr && size != 0) host_mem_free(text);
    return result;
}

} // namespace quaddle::mirt
