/*
 * Adds one colour to a host class as an attribute of four doubles kept inside each object. The
 * attribute is created and added first, then fetched back by name to set its accessors, and last
 * given its inspector metadata and its theme default, which are also attached by name.
 */
#include "source/projects/norv.scope_tilde/drawing/scope_color_attributes.h"

using namespace quaddle::mirt;

namespace {

using setmethod_method = host_err(void* attribute, host_symbol* which, host_method accessor);

} // namespace

// `data_offset` must locate four consecutive doubles in the object, since the attribute reads and
// writes them in place.
void register_scope_color_attribute(host_class* cls, const scope_color_attribute& c, std::int64_t data_offset) {
    void* attribute = host_attr_offset_array_new(c.name, sym_float64, 4, 0, nullptr, nullptr, 0, data_offset);
    host_class_add_attribute(cls, attribute);

    // No custom getter; the host's own RGBA setter.
    attribute = host_class_attr_get(cls, host_symbol_intern(c.name));
    // Without a "setmethod" method on the attribute, both accessors stay as they were created.
    if (const auto setmethod = find_host_method<setmethod_method>(attribute, host_symbol_intern("setmethod"))) {
        setmethod(attribute, host_symbol_intern("get"), nullptr);
        setmethod(attribute, host_symbol_intern("set"), reinterpret_cast<host_method>(&host_attr_set_rgba));
    }

    host_class_attr_add_meta_parse(cls, c.name, "paint", sym_long, 0, "1");
    host_class_attr_add_meta_parse(cls, c.name, "style", sym_symbol, 0, "rgba");
    // Formatted rather than parsed, so a label with spaces stays one symbol.
    host_class_attr_add_meta_format(cls, c.name, "label", sym_symbol, 0, "s", host_symbol_intern_translated(c.label));

    const char* const default_text = host_theme_default_color_text(c.theme_index);
    host_class_attr_add_meta_parse(cls, c.name, "defaultname", host_attribute_type(cls, c.name), 0, default_text);

    host_class_attr_add_meta_parse(cls, c.name, "save", sym_long, 0, "1");
    // The second "paint" is intended: a colour registers its meta-attributes in exactly this order.
    host_class_attr_add_meta_parse(cls, c.name, "paint", sym_long, 0, "1");

    // Uses the same theme index as the default text above, so both name the same theme colour.
    host_class_register_default_color(cls, host_symbol_intern(c.name), host_theme_default_color_symbol(c.theme_index));
}
