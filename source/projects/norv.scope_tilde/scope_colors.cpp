// The six colours are host attributes bound by byte offset to colour members of the instance
// block, so the host treats them like its own box colours: labels, the "rgba" inspector style,
// saving with the patch, and defaults that follow the colour theme.

#include <cstddef>
#include <cstdint>

#include "norv_scope.h"

using namespace quaddle::mirt;

namespace {

using setmethod_method = host_err(void* attribute, host_symbol* which, host_method accessor);

struct color_attribute {
    const char* name;
    const char* label;      // translated by the host
    std::int64_t theme_index;  // the theme's default colour
    color norv_scope::*member;
};

// In the order of the members in the class record.
constexpr color_attribute k_color_attributes[] = {
    {"bgcolor", "Background Color (Inactive)", 37, &norv_scope::bgcolor},
    {"activebgcolor", "Background Color (Active)", 37, &norv_scope::activebgcolor},
    {"linecolor", "Waveform Color (Inactive)", 41, &norv_scope::linecolor},
    {"activelinecolor", "Waveform Color (Active)", 39, &norv_scope::activelinecolor},
    {"gridcolor", "Grid Color (Inactive)", 38, &norv_scope::gridcolor},
    {"activegridcolor", "Grid Color (Active)", 38, &norv_scope::activegridcolor},
};

void register_color_attribute(host_class* cls, const color_attribute& c, std::int64_t data_offset) {
    void* attribute = host_attr_offset_array_new(c.name, k_sym_float64, 4, 0, nullptr, nullptr, 0, data_offset);
    host_class_add_attribute(cls, attribute);

    // No custom getter; the host's own RGBA setter.
    attribute = host_class_attr_get(cls, host_symbol_intern(c.name));
    if (const auto setmethod = find_host_method<setmethod_method>(attribute, host_symbol_intern("setmethod"))) {
        setmethod(attribute, host_symbol_intern("get"), nullptr);
        setmethod(attribute, host_symbol_intern("set"), reinterpret_cast<host_method>(&host_attr_set_rgba));
    }

    host_class_attr_add_meta_parse(cls, c.name, "paint", k_sym_long, 0, "1");
    host_class_attr_add_meta_parse(cls, c.name, "style", k_sym_symbol, 0, "rgba");
    host_class_attr_add_meta_format(cls, c.name, "label", k_sym_symbol, 0, "s",
                                    host_symbol_intern_translated(c.label));

    const char* const default_text = host_theme_default_color_text(c.theme_index);
    host_class_attr_add_meta_parse(cls, c.name, "defaultname", host_attribute_type(cls, c.name), 0, default_text);

    host_class_attr_add_meta_parse(cls, c.name, "save", k_sym_long, 0, "1");
    // The second "paint" is intended: a colour registers its meta-attributes in exactly this order.
    host_class_attr_add_meta_parse(cls, c.name, "paint", k_sym_long, 0, "1");

    host_class_register_default_color(cls, host_symbol_intern(c.name),
                                      host_theme_default_color_symbol(c.theme_index));
}

}  // namespace

atoms norv_scope::setup_color_attributes(const atoms& args) {
    if (args.empty()) return {};
    auto* const cls = static_cast<host_class*>(static_cast<void*>(args[0]));
    // The host addresses the members from the start of the instance block, in which the object
    // sits behind the host's header.
    const auto* const self = reinterpret_cast<const unsigned char*>(this);
    for (const color_attribute& c : k_color_attributes) {
        const auto* const member = reinterpret_cast<const unsigned char*>(&(this->*c.member));
        const auto offset = static_cast<std::int64_t>(instance_block<norv_scope>::object_offset) + (member - self);
        register_color_attribute(cls, c, offset);
    }
    return {};
}
