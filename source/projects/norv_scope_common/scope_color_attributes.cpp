/*
 * Adds one colour attribute to a box class: four doubles stored in the object, written through the
 * host's RGBA setter, with its label, style, saving and theme default attached. The attribute is
 * added to the class first, because the steps after it find it again by name.
 */
#include "scope_color_attributes.h"

using namespace quaddle::mirt;

namespace {

using setmethod_method = host_err (*)(void* attribute, host_symbol* which, host_method accessor);
using gettype_method = host_symbol* (*)(void* attribute);

// A null object gives a null method, so a failed attribute lookup needs no separate test; callers
// check the result before casting and calling it.
host_method object_method(void* object, const char* name) {
    return object != nullptr ? host_object_get_method(object, host_symbol_intern(name)) : nullptr;
}

}  // namespace

void register_scope_color_attribute(host_class* cls, const scope_color_attribute& c, std::int64_t data_offset) {
    // `data_offset` has to lead to four consecutive doubles inside the object.
    void* attribute = host_attr_offset_array_new(c.name, k_sym_float64, 4, 0, nullptr, nullptr, 0, data_offset);
    host_class_add_attribute(cls, attribute);

    // No custom getter; the host's own RGBA setter.
    attribute = host_class_attr_get(cls, host_symbol_intern(c.name));
    if (const host_method setmethod = object_method(attribute, "setmethod"))
        reinterpret_cast<setmethod_method>(setmethod)(attribute, host_symbol_intern("get"), nullptr);
    if (const host_method setmethod = object_method(attribute, "setmethod"))
        reinterpret_cast<setmethod_method>(setmethod)(attribute, host_symbol_intern("set"),
                                                      reinterpret_cast<host_method>(&host_attr_set_rgba));

    host_class_attr_add_meta_parse(cls, c.name, "paint", k_sym_long, 0, "1");
    host_class_attr_add_meta_parse(cls, c.name, "style", k_sym_symbol, 0, "rgba");
    // Passed as one symbol rather than parsed from text, so a label of several words such as
    // "Trigger Mode" stays a single value.
    host_class_attr_add_meta_format(cls, c.name, "label", k_sym_symbol, 0, "s",
                                    host_symbol_intern_translated(c.label));

    attribute = host_class_attr_get(cls, host_symbol_intern(c.name));
    const char* const default_text = host_theme_default_color_text(c.theme_index);
    const host_method gettype = object_method(attribute, "gettype");
    host_symbol* const type = gettype != nullptr ? reinterpret_cast<gettype_method>(gettype)(attribute) : nullptr;
    host_class_attr_add_meta_parse(cls, c.name, "defaultname", type, 0, default_text);

    host_class_attr_add_meta_parse(cls, c.name, "save", k_sym_long, 0, "1");
    host_class_attr_add_meta_parse(cls, c.name, "paint", k_sym_long, 0, "1");

    host_class_register_default_color(cls, host_symbol_intern(c.name),
                                      host_theme_default_color_symbol(c.theme_index));
}
