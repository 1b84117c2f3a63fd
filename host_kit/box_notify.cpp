// box_notify.cpp -- the host's default handling of box notifications.
//
// Every notification is accepted. A change of one of the box's own attributes repaints the box
// when the change shows: the host's box attributes ("patching_rect", "presentation_rect") and
// every attribute whose class declares the meta-attribute "paint" with a non-zero value (the
// colours of a box, for instance). Other attributes are the object's business: it invalidates and
// redraws what depends on them itself.
#include "zelk/runtime/boxes_internal.h"

#include <string>

namespace {

host_symbol* attribute_name(void* attribute) {
    static host_symbol* getname = host_symbol_intern("getname");
    if (attribute == nullptr) return nullptr;
    host_method method = host_object_get_method(attribute, getname);
    if (method == nullptr) return nullptr;
    return reinterpret_cast<host_symbol* (*)(void*)>(method)(attribute);
}

bool meta_says_paint(const zelk::meta_entry& meta) {
    if (meta.value.empty()) return false;
    const host_atom& first = meta.value.front();
    if (first.kind != HOST_ATOM_LONG && first.kind != HOST_ATOM_FLOAT) return false;
    return host_atom_get_float(&first) != 0.0;
}

bool change_shows(void* object, host_symbol* name) {
    static host_symbol* patching_rect = host_symbol_intern("patching_rect");
    static host_symbol* presentation_rect = host_symbol_intern("presentation_rect");
    if (name == nullptr) return false;
    if (name == patching_rect || name == presentation_rect) return true;
    zelk::class_info info = zelk::describe_class(static_cast<host_object*>(object)->cls);
    for (const zelk::attribute_info& attribute : info.attributes) {
        if (attribute.name != name->name) continue;
        const zelk::meta_entry* paint = attribute.find_meta("paint");
        return paint != nullptr && meta_says_paint(*paint);
    }
    return false;
}

} // namespace

extern "C" host_err host_box_notify(void* object, host_symbol* sender_name, host_symbol* message, void* sender,
                                    void* data) {
    static host_symbol* attr_modified = host_symbol_intern("attr_modified");
    (void)sender_name;
    if (message == attr_modified && sender == object && zelk::detail::box_of(object) != nullptr &&
        change_shows(object, attribute_name(data)))
        host_box_redraw(object);
    return 0;
}
