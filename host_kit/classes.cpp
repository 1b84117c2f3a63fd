// classes.cpp -- class records, methods, namespaces, and describe_class.
#include "host_kit/classes.h"

#include "host_kit/console.h"
#include "host_kit/registry.h"

#include <map>
#include <mutex>

namespace host_kit {

namespace {

// Registered classes by namespace and name. Guarded by registry_mutex().
std::map<std::string, std::map<std::string, host_class*>>& namespaces() {
    // Allocated once and never deleted, so the table can still be read while other statics are
    // being destroyed at exit.
    static auto* n = new std::map<std::string, std::map<std::string, host_class*>>;
    return *n;
}

// Builds a class record and enters it in the object table, which is what makes class_state_locked
// accept it. Putting it in a namespace is a separate step, done by host_class_register.
host_class* make_class(const char* name, host_create_routine create, host_free_routine free_routine, int64_t size,
                       int32_t arg_type, host_class* meta) {
    auto* cls = new host_class{};
    auto* state = new class_state;
    state->create = create;
    state->free_routine = free_routine;
    state->size = size;
    state->arg_type = arg_type;
    // A null `meta` makes the record its own class. class_class() needs this for the first record:
    // asking for itself here would re-enter its own static initialisation.
    cls->ob.cls = meta != nullptr ? meta : cls;
    cls->name = host_symbol_intern(name);
    cls->host_private = state;
    // The lock is taken only once the record is filled in, so no thread can find a half-built
    // class through the table.
    std::lock_guard lock(registry_mutex());
    add_entry_locked(cls, object_kind::class_record);
    return cls;
}

// The class of class records: a class is a host object too.
host_class* class_class() {
    static host_class* c = make_class("class", nullptr, nullptr, sizeof(host_class), 0, nullptr);
    return c;
}

bool valid_arg_type(int32_t code) {
    switch (code) {
    case HOST_ARG_NONE:
    case HOST_ARG_LONG:
    case HOST_ARG_FLOAT:
    case HOST_ARG_SYMBOL:
    case HOST_ARG_VARARGS:
    case HOST_ARG_PRIVATE:
    case HOST_ARG_VARARGS_RESULT:
        return true;
    default:
        return false;
    }
}

} // namespace

// The caller holds registry_mutex(). The pointer is looked up in the object table before
// `host_private` is read, so null or an object of another kind gives null.
class_state* class_state_locked(host_class* cls) {
    if (find_entry_locked(cls, object_kind::class_record) == nullptr) return nullptr;
    return static_cast<class_state*>(cls->host_private);
}

// Returns a copy of the entry, so the result stays usable after the lock is released, even if a
// later definition replaces the method.
std::optional<method_entry> find_method(host_class* cls, const std::string& name) {
    std::lock_guard lock(registry_mutex());
    class_state* st = class_state_locked(cls);
    if (st == nullptr) return std::nullopt;
    for (const method_entry& m : st->methods)
        if (m.name == name) return m;
    return std::nullopt;
}

// The object's header is read only after the table lookup succeeds; a pointer with no entry gives
// null.
host_class* class_of(void* object) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object);
    if (e == nullptr) return nullptr;
    return static_cast<host_object*>(object)->cls;
}

// Looks up with find instead of the index operator, so asking for an unknown namespace does not
// create an empty one.
host_class* registered_class(const std::string& name_space, const std::string& name) {
    std::lock_guard lock(registry_mutex());
    auto ns = namespaces().find(name_space);
    if (ns == namespaces().end()) return nullptr;
    auto it = ns->second.find(name);
    return it == ns->second.end() ? nullptr : it->second;
}

// Takes no lock, so it can also be called while registry_mutex() is held, as host_class_register
// does.
std::string class_name_text(host_class* cls) { return (cls != nullptr && cls->name != nullptr) ? cls->name->name : ""; }

// Makes one class per name and returns the same one from then on. Its own mutex is held while
// make_class takes registry_mutex(), so a caller must not already hold the registry lock.
host_class* internal_class(const char* name) {
    static std::mutex mutex;
    static auto* made = new std::map<std::string, host_class*>;
    std::lock_guard lock(mutex);
    auto it = made->find(name);
    if (it != made->end()) return it->second;
    host_class* cls = make_class(name, nullptr, nullptr, sizeof(host_object), 0, class_class());
    made->emplace(name, cls);
    return cls;
}

// The caller holds registry_mutex() and should keep it while reading the record's contents, as
// meta_says_paint does with the meta list.
attribute_record* find_attribute_locked(host_class* cls, const std::string& name) {
    class_state* st = class_state_locked(cls);
    if (st == nullptr) return nullptr;
    for (attribute_record* a : st->attributes)
        if (name == a->name->name) return a;
    return nullptr;
}

attribute_record* find_attribute(host_class* cls, const std::string& name) {
    std::lock_guard lock(registry_mutex());
    return find_attribute_locked(cls, name);
}

void set_class_box_flags(host_class* cls, int64_t flags) {
    std::lock_guard lock(registry_mutex());
    if (class_state* st = class_state_locked(cls)) st->box_flags = flags;
}

// -1 means that `cls` is not a class record.
int64_t class_box_flags(host_class* cls) {
    std::lock_guard lock(registry_mutex());
    class_state* st = class_state_locked(cls);
    return st == nullptr ? -1 : st->box_flags;
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

host_class* host_class_new(const char* name, host_create_routine create, host_free_routine free_routine, int64_t size,
                           host_method menu, int32_t arg_type) {
    (void)menu; // zelk has no class menus
    if (name == nullptr || *name == '\0') {
        console_error(nullptr, "host_class_new: a class needs a name");
        return nullptr;
    }
    // Every instance begins with a host_object header, so a smaller size, zero and negative ones
    // included, is refused.
    if (size < static_cast<int64_t>(sizeof(host_object))) {
        console_error(nullptr, std::string(name) + ": instance size " + std::to_string(size) +
                                   " is smaller than the object header");
        return nullptr;
    }
    return make_class(name, create, free_routine, size, arg_type, class_class());
}

host_err host_class_add_method(host_class* cls, host_method method, const char* name, int32_t arg_type) {
    if (name == nullptr || *name == '\0' || method == nullptr) {
        console_error(nullptr, "host_class_add_method: a method needs a name and a routine");
        return 1;
    }
    if (!valid_arg_type(arg_type)) {
        console_error(nullptr, class_name_text(cls) + ": method \"" + name + "\": unknown argument type " +
                                   std::to_string(arg_type));
        return 1;
    }
    {
        // The lock covers only this block, so the error below is written with the registry
        // unlocked.
        std::lock_guard lock(registry_mutex());
        if (class_state* st = class_state_locked(cls)) {
            for (method_entry& m : st->methods) {
                if (m.name == name) { // a later definition replaces the earlier one in its place
                    m.fn = method;
                    m.arg_type = arg_type;
                    return 0;
                }
            }
            st->methods.push_back(method_entry{name, method, arg_type});
            return 0;
        }
    }
    console_error(nullptr, std::string("host_class_add_method: \"") + name + "\": not a class");
    return 1;
}

// A null namespace reads as an empty name and is refused like any unknown one.
host_err host_class_register(host_symbol* name_space, host_class* cls) {
    std::string ns = name_space != nullptr ? name_space->name : "";
    if (ns != "box" && ns != "nobox") {
        console_error(nullptr, "host_class_register: unknown namespace \"" + ns + "\"");
        return 1;
    }
    // Failures are only noted under the lock and reported after it is released.
    std::string problem;
    {
        std::lock_guard lock(registry_mutex());
        class_state* st = class_state_locked(cls);
        if (st == nullptr) {
            problem = "host_class_register: not a class";
        } else if (!st->name_space.empty()) {
            // A non-empty `name_space` is the mark of a registered class, so a class enters one
            // namespace, once.
            problem = class_name_text(cls) + ": class is already registered";
        } else {
            auto& table = namespaces()[ns];
            // emplace leaves an existing entry alone. If class A holds "foo" and class B registers
            // as "foo", `fresh` is false and the entry is still A: B gets the error, keeps an
            // empty `name_space`, and may still try the other namespace.
            auto [it, fresh] = table.emplace(cls->name->name, cls);
            if (!fresh && it->second != cls)
                problem = class_name_text(cls) + ": a class of that name already exists";
            else
                st->name_space = ns;
        }
    }
    if (!problem.empty()) {
        console_error(nullptr, problem);
        return 1;
    }
    return 0;
}

void host_class_dsp_init_box(host_class* cls) {
    std::lock_guard lock(registry_mutex());
    if (class_state* st = class_state_locked(cls)) st->audio_box = true;
}

// Takes registry_mutex() twice in turn, for the class and then for the method, so it is called
// without that lock. Null means either an unknown object or no such method.
host_method host_object_get_method(void* object, host_symbol* name) {
    if (name == nullptr) return nullptr;
    host_class* cls = class_of(object);
    if (cls == nullptr) return nullptr;
    auto m = find_method(cls, name->name);
    return m ? m->fn : nullptr;
}

// Every method is its object's own: there is no forwarding to another target.
host_method host_object_direct_method(void* object, host_symbol* name) { return host_object_get_method(object, name); }

void* host_object_direct_target(void* object, host_symbol* name) {
    return host_object_get_method(object, name) != nullptr ? object : nullptr;
}

// An unknown object gives the empty symbol, not null, so callers can read the name unchecked.
host_symbol* host_object_class_name(void* object) {
    host_class* cls = class_of(object);
    return cls != nullptr && cls->name != nullptr ? cls->name : host_symbol_intern("");
}

int32_t host_object_class_name_equals(void* object, host_symbol* name) {
    host_class* cls = class_of(object);
    // Interned symbols with the same text are the same pointer, so no text is compared.
    return (cls != nullptr && name != nullptr && cls->name == name) ? 1 : 0;
}

} // extern "C"
