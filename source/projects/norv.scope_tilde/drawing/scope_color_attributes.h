#pragma once
// The six colours of a scope are host attributes bound by byte offset to colour members of the
// instance block, so the host treats them like its own box colours: labels, the "rgba" inspector
// style, saving with the patch, and defaults that follow the colour theme.

#include "framework/mirt.h"

#include <cstddef>
#include <cstdint>

struct scope_color_attribute {
    const char* name;
    const char* label;        // translated by the host
    std::int64_t theme_index; // the theme's default colour
};

// In the order of the colour members in a scope's class record.
inline constexpr scope_color_attribute scope_color_attributes[6] = {
    {"bgcolor", "Background Color (Inactive)", 37}, {"activebgcolor", "Background Color (Active)", 37},
    {"linecolor", "Waveform Color (Inactive)", 41}, {"activelinecolor", "Waveform Color (Active)", 39},
    {"gridcolor", "Grid Color (Inactive)", 38},     {"activegridcolor", "Grid Color (Active)", 38},
};

// Main thread: at class set-up: one colour attribute of `cls`, stored `data_offset` bytes into
// the instance block.
void register_scope_color_attribute(host_class* cls, const scope_color_attribute& c, std::int64_t data_offset);

// Main thread: once, on the class prototype: the six colour attributes of T, bound to its members
// bgcolor, activebgcolor, linecolor, activelinecolor, gridcolor and activegridcolor.
template <class T>
void register_scope_color_attributes(host_class* cls, const T& prototype) {
    using quaddle::mirt::color;
    constexpr color T::*members[6] = {&T::bgcolor,         &T::activebgcolor, &T::linecolor,
                                      &T::activelinecolor, &T::gridcolor,     &T::activegridcolor};
    // The host addresses the members from the start of the instance block, in which the object
    // sits behind the host's header.
    const auto* const self = reinterpret_cast<const unsigned char*>(&prototype);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto* const member = reinterpret_cast<const unsigned char*>(&(prototype.*members[i]));
        const auto offset =
            static_cast<std::int64_t>(quaddle::mirt::instance_block<T>::object_offset) + (member - self);
        register_scope_color_attribute(cls, scope_color_attributes[i], offset);
    }
}
