// preset.h -- the host routines through which an object's "value" takes part in the host's
// parameter, snapshot and preset machinery.
//
// Attribute registration installs all three routines on a class, and only on a class, that has
// an attribute named "value". They never touch the attribute object directly: they go through
// the host's own attribute access, so the user's getter, setter and deferral rules apply exactly
// as for an inspector change.
//
// Threads: the host calls every routine here on the main thread.
#pragma once

#include "framework/predefined_symbols.h"
#include "host/host.h"

#include <algorithm>
#include <cstdint>

namespace quaddle::mirt {

namespace preset_detail {

// The record is assembled in a fixed buffer: the host's preset store takes at most this many
// atoms per object, three of which are the header (object, class name, "value").
inline constexpr int32_t record_atoms = 16;
inline constexpr int32_t header_atoms = 3;
inline constexpr int32_t max_values = record_atoms - header_atoms;

inline constexpr const char* truncation_error = "Too many values to be stored as a preset. Truncating list.";

} // namespace preset_detail

// "getvalueof" (host type 9): reads "value" through the host into the caller's places. The host
// allocates *atoms; the caller frees it. The host's result code is passed on unchanged.
// Main thread.
inline host_err getvalueof_callback(void* object, int32_t* count, host_atom** atoms) {
    return host_object_attr_get_values(object, sym_value, count, atoms);
}

// "setvalueof" (host type 9): writes "value" through the host; the host's result code is
// passed on unchanged. Main thread.
inline host_err setvalueof_callback(void* object, int32_t count, host_atom* atoms) {
    return host_object_attr_set_values(object, sym_value, count, atoms);
}

// "preset" (host type 0): appends (object, class name, "value", values...) to the preset store
// the host binds to "_preset" while it stores a preset. With no store bound, nothing is read and
// nothing is posted. At most 13 values fit; more are cut with an error on the console.
// Main thread.
inline void preset_callback(void* object) {
    using namespace preset_detail;

    void* const store = sym__preset.object();
    if (store == nullptr) return;

    int32_t count = 0;
    host_atom* values = nullptr;
    if (host_object_attr_get_values(object, sym_value, &count, &values) == 0) {
        host_atom record[record_atoms] = {};
        host_atom_set_object(&record[0], object);
        host_atom_set_symbol(&record[1], host_object_class_name(object));
        host_atom_set_symbol(&record[2], sym_value);

        if (count > max_values) {
            host_object_error(object, truncation_error);
            count = max_values;
        }
        const int32_t stored = values != nullptr ? std::max<int32_t>(count, 0) : 0;
        std::copy(values, values + stored, record + header_atoms);
        host_binbuf_insert(store, nullptr, header_atoms + stored, record);
    }

    // The array belongs to us whatever count came with it (an empty value may still come with
    // an allocated block), so it is released whenever there is one.
    if (values != nullptr) host_mem_free(values);
}

} // namespace quaddle::mirt
