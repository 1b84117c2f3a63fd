// attribute_registration.h -- turns the prototype's attributes into host attributes of a class.
//
// For each attribute: the host attribute object (through the attribute's create()), then its
// meta-attributes in a fixed order: label, style, default (or the theme colour default),
// category, order, the value list for enumerations, and, for box classes, save and the standard
// box style. An attribute named "value" also brings the preset methods.
//
// Threads: main thread only, during class registration.
#pragma once

#include "framework/atom.h"
#include "framework/attribute.h"
#include "framework/attribute_base.h"
#include "framework/attribute_styles.h"
#include "framework/host_method_call.h"
#include "framework/object_base.h"
#include "framework/predefined_symbols.h"
#include "framework/preset.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <cstdio>
#include <string>
#include <unordered_set>

namespace quaddle::mirt {

// Box attributes the host styles itself when a box class declares them.
inline const std::unordered_set<std::string>& standard_box_attribute_names() {
    static const std::unordered_set<std::string> names{
        "fontname",    "fontsize",     "fontface",       "textjustification", "centerjust",        "color",
        "bgcolor",     "bgfillcolor",  "accentcolor",    "gradientcolor",     "textcolor_inverse", "textcolor",
        "bordercolor", "elementcolor", "selectioncolor", "stripecolor",       "patchlinecolor",    "clearcolor",
    };
    return names;
}

// The value type the host recorded for a class attribute (its "gettype"), or null.
inline host_symbol* host_attribute_type(host_class* cls, const std::string& attribute_name) {
    void* const host_attribute = host_class_attr_get(cls, symbol{attribute_name});
    const auto gettype = find_host_method<host_symbol*(void*)>(host_attribute, symbol{"gettype"});
    return gettype != nullptr ? gettype(host_attribute) : nullptr;
}

namespace detail {

// "r g b a", each "%f".
inline std::string color_text(const host_color& c) {
    char text[4 * 32];
    std::snprintf(text, sizeof text, "%f %f %f %f", c.red, c.green, c.blue, c.alpha);
    return text;
}

} // namespace detail

// Registers one attribute of the prototype under `key` (its name) with `cls`.
inline void register_attribute(host_class* cls, const std::string& key, attribute_base& attribute) {
    if (attribute.visibility == 2) return;

    attribute.create(cls, reinterpret_cast<host_method>(attribute_getter_callback),
                     reinterpret_cast<host_method>(attribute_setter_callback), false);
    const char* const name = key.c_str();

    host_class_attr_add_meta_format(cls, name, "label", sym_symbol, 0, "s",
                                    host_symbol_intern_translated(attribute.title.c_str()));

    if (attribute.style != attribute_style::none)
        host_class_attr_add_meta_parse(cls, name, "style", sym_symbol, 0,
                                       attribute_style_symbol(attribute.style).c_str());

    if (!attribute.theme_color.empty()) {
        host_color current{};
        host_object_theme_color_get(nullptr, attribute.theme_color, &current);
        const std::string text = detail::color_text(current);
        host_class_attr_add_meta_parse(cls, name, "defaultname", host_attribute_type(cls, key), 0, text.c_str());
        host_class_register_default_color(cls, symbol{key}, attribute.theme_color);
    } else {
        const std::string text = attribute.default_text();
        host_class_attr_add_meta_parse(cls, name, "default", host_attribute_type(cls, key), 0, text.c_str());
    }

    if (!attribute.category.empty()) {
        const atom category{attribute.category};
        host_class_attr_add_meta_atoms(cls, name, "category", sym_symbol, 0, 1, &category.raw());
    }

    const atom order{attribute.order};
    host_class_attr_add_meta_atoms(cls, name, "order", sym_long, 0, 1, &order.raw());

    const std::string values = attribute.range_text();
    if (!values.empty()) {
        const char* style_name = nullptr;
        if (attribute.type == sym_symbol)
            style_name = "enum";
        else if (attribute.type == sym_long && attribute.style == attribute_style::enumindex)
            style_name = "enumindex";
        if (style_name != nullptr) {
            host_class_attr_add_meta_parse(cls, name, "style", sym_symbol, 0, style_name);
            host_class_attr_add_meta_parse(cls, name, "enumvals", symbol{"atom"}, 0, values.c_str());
        }
    }

    if (attribute.owner != nullptr && attribute.owner->has_box()) {
        host_class_attr_add_meta_parse(cls, name, "save", sym_long, 0, "1");
        if (standard_box_attribute_names().count(key) != 0) host_class_attr_set_style(cls, name);
    }

    if (attribute.name == sym_value) {
        host_class_add_method(cls, reinterpret_cast<host_method>(getvalueof_callback), "getvalueof", HOST_ARG_PRIVATE);
        host_class_add_method(cls, reinterpret_cast<host_method>(setvalueof_callback), "setvalueof", HOST_ARG_PRIVATE);
        host_class_add_method(cls, reinterpret_cast<host_method>(preset_callback), "preset", HOST_ARG_NONE);
    }
}

// Registers every attribute of the prototype's table, in the table's order.
inline void register_attributes(host_class* cls, object_base& prototype) {
    for (auto& [key, attribute] : prototype.attributes()) register_attribute(cls, key, *attribute);
}

} // namespace quaddle::mirt
