// box_notify.cpp -- the host's default handling of box notifications.
//
// Every notification is accepted. A change of one of the box's own attributes repaints the box
// when the change shows: the host's box attributes ("patching_rect", "presentation_rect") and
// every attribute whose class declares the meta-attribute "paint" with a non-zero value (the
// colours of a box, for instance). Other attributes are the object's business: it invalidates and
// redraws what depends on them itself.
#include "host_kit/boxes.h"
#include "host_kit/classes.h"
#include "host_kit/registry.h"

#include <mutex>
#include <string>

namespace {

host_symbol* attribute_name(void* attribute) {
    static host_symbol* getname = host_symbol_intern("getname");
    if (attribute == nullptr) return nullptr;
    host_method method = host_object_get_method(attribute, getname);
    if (method == nullptr) return nullptr;
    return reinterpret_cast<host_symbol* (*)(void*)>(method)(attribute);
}

// The class declares the attribute's "paint" meta-attribute with a non-zero number.
bool meta_says_paint(void* object, host_symbol* name) {
    using namespace host_kit;
    std::lock_guard lock(registry_mutex());
    class_state* st = class_state_locked(static_cast<host_object*>(object)->cls);
    if (st == nullptr) return false;
    const attribute_record* attribute = find_attribute_locked(static_cast<host_object*>(object)->cls, name->name);
    if (attribute == nullptr) return false;
    for (const meta_value& meta : attribute->meta) {
        if (meta.name != "paint") continue;
        if (meta.value.empty()) return false;
        const host_atom& first = meta.value.front();
        if (first.kind != HOST_ATOM_LONG && first.kind != HOST_ATOM_FLOAT) return false;
        return host_atom_get_float(&first) != 0.0;
    }
    return false;
}

bool change_shows(void* object, host_symbol* name) {
    static host_symbol* patching_rect = host_symbol_intern("patching_rect");
    static host_symbol* presentation_rect = host_symbol_intern("presentation_rect");
    if (name == nullptr) return false;
    if (name == patching_rect || name == presentation_rect) return true;
    return meta_says_paint(object, name);
}

} // namespace

extern "C" host_err host_box_notify(void* object, host_symbol* sender_name, host_symbol* message, void* sender,
                                    void* data) {
    static host_symbol* attr_modified = host_symbol_intern("attr_modified");
    (void)sender_name;
    if (message == attr_modified && sender == object && host_kit::box_of(object) != nullptr &&
        change_shows(object, attribute_name(data)))
        host_box_redraw(object);
    return 0;
}
