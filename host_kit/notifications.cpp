// notifications.cpp -- host_object_notify, attachments, namespace names.
#include "host_kit/notifications.h"

#include "host_kit/classes.h"
#include "host_kit/registry.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>

namespace host_kit {

namespace {

// Names in use per namespace. Guarded by registry_mutex().
std::map<std::string, std::map<std::string, void*>>& names() {
    static auto* n = new std::map<std::string, std::map<std::string, void*>>;
    return *n;
}

// One counter serves all namespaces: after "u1" in one, the next generated name is "u2" even in
// another.
uint64_t& name_counter() { // registry_mutex()
    static uint64_t n = 0;
    return n;
}

// Copies the list so that callers can run notify methods without holding the registry mutex.
// sender_name is not touched when the object has no entry, and becomes null when the entry has no
// name yet.
std::vector<void*> listeners_of(void* object, host_symbol** sender_name) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object);
    if (e == nullptr) return {};
    *sender_name = e->registered_name;
    return e->listeners;
}

} // namespace

// Returns 0 when there is nothing to call: no class, no "notify" method, or one with another
// argument type, which the cast to the five-argument signature below would not suit. Exceptions
// stop here, so one failing receiver does not keep the next from being told.
host_err call_notify(void* receiver, host_symbol* sender_name, host_symbol* message, void* sender, void* data) {
    host_class* cls = class_of(receiver);
    if (cls == nullptr) return 0;
    auto m = find_method(cls, "notify");
    if (!m || m->arg_type != HOST_ARG_PRIVATE) return 0;
    using notify_fn = host_err (*)(void*, host_symbol*, host_symbol*, void*, void*);
    try {
        return reinterpret_cast<notify_fn>(m->fn)(receiver, sender_name, message, sender, data);
    } catch (...) {
        host_object_error(receiver, "its \"notify\" method raised an exception");
        return 0;
    }
}

// The first registration wins: an object that already has a name keeps it, whatever namespace is
// asked for now. An object without an entry gets the empty symbol, and a null name_space means
// "box".
host_symbol* ensure_registered(void* object, host_symbol* name_space) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object);
    if (e == nullptr) return host_symbol_intern("");
    if (e->registered_name != nullptr) return e->registered_name;
    std::string ns = name_space != nullptr ? name_space->name : "box";
    auto& taken = names()[ns];
    std::string name;
    // Steps over names already taken in this namespace: if "u7" is in use when the counter stands
    // at 6, the object becomes "u8".
    do {
        name = "u" + std::to_string(++name_counter());
    } while (taken.count(name) != 0);
    // Out of memory leaves the object unnamed, as it was.
    auto placed = taken.emplace(name, object).first;
    host_symbol* registered = host_symbol_intern(name.c_str());
    host_symbol* space = host_symbol_intern(ns.c_str());
    if (registered == nullptr || space == nullptr) {
        // Without this the name would stay reserved for an object that never received it.
        taken.erase(placed);
        throw std::bad_alloc();
    }
    e->registered_name = registered;
    e->name_space = space;
    return e->registered_name;
}

void notify_attribute_modified(void* object, void* attribute) {
    host_symbol* message = host_symbol_intern("attr_modified");
    host_symbol* sender_name = ensure_registered(object, host_symbol_intern("box"));
    call_notify(object, sender_name, message, object, attribute);
    // Taken after the object's own notify method has run, so listeners attached during that call
    // are told as well. The object itself is passed over in the loop, or it would hear twice.
    std::vector<void*> listeners = listeners_of(object, &sender_name);
    for (void* listener : listeners)
        if (listener != object) call_notify(listener, sender_name, message, object, attribute);
}

void notify_attr_modified(void* object, host_symbol* attribute_name) {
    if (attribute_name == nullptr) return;
    void* attribute = find_attribute(class_of(object), attribute_name->name);
    if (attribute != nullptr) notify_attribute_modified(object, attribute);
}

// Frees the object's name for reuse and cuts its links in both directions. A second call finds no
// name and empty lists, and changes nothing.
void forget_notifications(void* object) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object);
    if (e == nullptr) return;
    if (e->registered_name != nullptr && e->name_space != nullptr)
        names()[e->name_space->name].erase(e->registered_name->name);
    e->registered_name = nullptr;
    // Through the links each side keeps of the other, not through every live object: freeing a
    // thousand boxes would otherwise cost a million look-ups.
    for (void* listener : e->listeners) {
        // This loop walks listeners and edits only subjects, so an object that listens to itself
        // does not alter the vector being walked.
        if (object_entry* l = find_entry_locked(listener)) std::erase(l->subjects, object);
    }
    e->listeners.clear();
    for (void* subject : e->subjects) {
        if (object_entry* o = find_entry_locked(subject, object_kind::instance)) std::erase(o->listeners, object);
    }
    e->subjects.clear();
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

// Unlike notify_attribute_modified, this tells the sender itself only if it is attached as its own
// listener, and it does not give an unnamed sender a name. What the listeners return is dropped.
host_err host_object_notify(void* object, host_symbol* message, void* data) {
    if (object == nullptr) return 1; // an object without a host object: nobody listens
    host_symbol* sender_name = nullptr;
    std::vector<void*> listeners = listeners_of(object, &sender_name);
    if (sender_name == nullptr) sender_name = host_symbol_intern("");
    // The list is a snapshot, and a notify method may free a listener further along, so each one
    // is checked just before its call.
    for (void* listener : listeners)
        if (is_live_any(listener)) call_notify(listener, sender_name, message, object, data);
    return 0;
}

void* host_object_attach_register(host_symbol* name_space, void* listener, void* subject) {
    if (!is_live_any(subject)) {
        host_object_error(nullptr, "host_object_attach_register: the subject is not a live object");
        return nullptr;
    }
    // Done before the lock below because it takes the registry mutex itself. The subject is named
    // even when no listener is given.
    ensure_registered(subject, name_space);
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(subject);
    object_entry* l = listener != nullptr ? find_entry_locked(listener) : nullptr;
    // Attaching the same listener twice keeps a single link, so it gets each message once. A null
    // or unknown listener adds no link, and the subject is still returned.
    if (l != nullptr && std::find(e->listeners.begin(), e->listeners.end(), listener) == e->listeners.end()) {
        e->listeners.push_back(listener);
        try {
            l->subjects.push_back(subject);
        } catch (const std::bad_alloc&) {
            // Both lists must mirror each other, because forget_notifications finds the far side
            // only through them; a half-made link would leave the subject pointing at a freed
            // listener.
            e->listeners.pop_back();
            throw;
        }
    }
    return subject;
}

} // extern "C"
