// objects.cpp -- host_object_alloc, host_object_free, and the application object.
#include "host_kit/objects.h"

#include "host_kit/attributes.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/dictionaries.h"
#include "host_kit/drivers.h"
#include "host_kit/notifications.h"
#include "host_kit/registry.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace host_kit {

// Gives instances their memory and takes it back. Allocation zeroes a block of the class's size,
// enters it in the registry and ties it to a creation still waiting for its block. A free looks up
// the object's kind and passes it to the code for that kind. Instances are marked as freeing under
// the registry lock, then torn down by release_block with the lock dropped, because free routines
// and hooks may come back into the host. discard_instance takes the same path without the free
// routine.
std::vector<creation>& creations(); // creation.cpp

namespace {

// host_object_alloc writes the class pointer through a host_object at the start of the block, so
// `ob` has to stay the first field.
struct application {
    host_object ob;
    int64_t islib; // non-zero: the host runs as a library and classes marked so stay unregistered
};

void release_block(void* object, int64_t size, host_free_routine free_routine);

void free_instance(void* object) {
    // Asked before the registry is locked: a first call to application_object() allocates the
    // object, which takes the same non-recursive mutex.
    if (object == application_object()) {
        console_error(nullptr, "host_object_free: the application object lives as long as the host");
        return;
    }
    host_free_routine free_routine = nullptr;
    int64_t size = 0;
    {
        // A unique_lock, because the wait below releases it. `freeing` is set before that, so a
        // second free arriving during the wait returns at once.
        std::unique_lock lock(registry_mutex());
        object_entry* e = find_entry_locked(object, object_kind::instance);
        if (e == nullptr || e->freeing) return; // freed from inside its own free
        e->freeing = true;
        // Calls that started while it was alive finish first; new ones are refused from here on.
        wait_for_other_calls_locked(lock, object);
        class_state* st = class_state_locked(static_cast<host_object*>(object)->cls);
        if (st != nullptr) {
            free_routine = st->free_routine;
            size = st->size;
        }
    }
    release_block(object, size, free_routine);
}

// Nothing may reach the object once its own teardown starts: audio first, then its clocks.
void release_block(void* object, int64_t size, host_free_routine free_routine) {
    driver::audio().remove_object(object);
    driver::work().orphan_owned_work(object, size);
    if (free_routine != nullptr) {
        // An exception ends here so that the hooks, the registry entry and the block are still
        // dealt with.
        try {
            free_routine(object);
        } catch (...) {
            console_error(object, "its free routine raised an exception");
        }
    }
    // Hooks are swapped out under the lock and run without it, so a hook may use the registry or
    // add another hook. If A and B are waiting and A adds C, the first pass runs A and B, the
    // second runs C, and the third finds nothing and stops.
    for (;;) {
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard lock(registry_mutex());
            object_entry* e = find_entry_locked(object);
            if (e == nullptr || e->free_hooks.empty()) break;
            hooks.swap(e->free_hooks);
        }
        for (auto& hook : hooks) {
            try {
                hook();
            } catch (...) {
                console_error(nullptr, "a hook run at an object's free raised an exception");
            }
        }
    }
    // The entry holds the object's name, listeners and subjects, so it is removed only after this.
    forget_notifications(object);
    driver::outlets().forget_outlets(object);
    forget_instance_attributes(object);
    {
        // The entry goes before the block: once freed, the address may be handed to a new
        // instance, whose entry a later removal would erase.
        std::lock_guard lock(registry_mutex());
        remove_entry_locked(object);
    }
    std::free(object);
}

void free_attribute(void* attribute) {
    std::lock_guard lock(registry_mutex());
    auto* a = static_cast<attribute_record*>(attribute);
    if (a->owner != nullptr) return; // a class's attributes live as long as the class
    // Entry and record go under one lock, so no look-up finds an entry whose record is already
    // deleted.
    remove_entry_locked(a);
    delete a;
}

} // namespace

void* application_object() {
    static void* app = [] {
        host_class* cls = host_class_new("zelk", nullptr, nullptr, sizeof(application), nullptr, HOST_ARG_NONE);
        void* islib = host_attr_offset_new("islib", host_symbol_intern("long"), 0, nullptr, nullptr,
                                           offsetof(application, islib));
        host_class_add_attribute(cls, islib);
        // Allocated like any other instance, so its registry entry has kind `instance`, not
        // `global`.
        void* object = host_object_alloc(cls);
        host_symbol_intern("zelk")->thing = object;
        return object;
    }();
    return app;
}

namespace {
// Plug-ins read the application object from "zelk" in ext_main: bind it at load.
__attribute__((constructor)) void bind_application_object() { (void)application_object(); }
} // namespace

void discard_instance(void* object) {
    int64_t size = 0;
    {
        std::lock_guard lock(registry_mutex());
        object_entry* e = find_entry_locked(object, object_kind::instance);
        if (e == nullptr || e->freeing) return;
        // Makes a later free or discard of the same object return early, as in free_instance.
        e->freeing = true;
        if (class_state* st = class_state_locked(static_cast<host_object*>(object)->cls)) size = st->size;
    }
    // Its clocks and queue elements were the unconstructed object's to free: nobody else can.
    driver::work().free_owned_work(object, size);
    release_block(object, size, nullptr);
}

void on_object_free(void* object, std::function<void()> hook) {
    std::lock_guard lock(registry_mutex());
    // For an address that is not a live instance the hook is dropped without a report.
    if (object_entry* e = find_entry_locked(object, object_kind::instance)) e->free_hooks.push_back(std::move(hook));
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

void* host_object_alloc(host_class* cls) {
    int64_t size = 0;
    {
        std::lock_guard lock(registry_mutex());
        if (class_state* st = class_state_locked(cls)) size = st->size;
    }
    if (size <= 0) {
        console_error(nullptr, "host_object_alloc: not a class");
        return nullptr;
    }
    void* block = std::calloc(1, static_cast<size_t>(size));
    if (block == nullptr) {
        console_error(nullptr, class_name_text(cls) + ": out of memory for a new instance");
        return nullptr;
    }
    static_cast<host_object*>(block)->cls = cls;
    creation* made = nullptr;
    // Searches from the innermost creation outwards for one of this class without a block. With A
    // and then B in progress, allocating an A skips B and fills A's record; a second A finds that
    // record taken and is treated as a plain allocation.
    for (auto it = creations().rbegin(); it != creations().rend(); ++it) {
        if (it->cls == cls && it->object == nullptr) {
            made = &*it;
            break;
        }
    }
    try {
        std::lock_guard lock(registry_mutex());
        add_entry_locked(block, object_kind::instance);
        // Set under the same lock that adds the entry, so no other thread can get an instance_call
        // on the half-made object in between.
        if (made != nullptr) find_entry_locked(block)->creating_thread = std::this_thread::get_id();
    } catch (const std::bad_alloc&) {
        // add_entry_locked undoes its own work when it throws, so only the block is left to free.
        // The lock is already released here, as console_error needs.
        std::free(block);
        console_error(nullptr, class_name_text(cls) + ": out of memory for a new instance");
        return nullptr;
    }
    if (made != nullptr) made->object = block;
    return block;
}

void host_object_free(void* object) {
    if (object == nullptr) return;
    std::optional<object_kind> kind;
    {
        std::lock_guard lock(registry_mutex());
        // Only the kind is copied out; the lock must be gone before the switch, since the instance
        // and attribute branches take it again.
        if (object_entry* e = find_entry_locked(object)) kind = e->kind;
    }
    if (!kind) {
        console_error(nullptr, "host_object_free: not a live host object");
        return;
    }
    switch (*kind) {
    case object_kind::instance:
        free_instance(object);
        break;
    case object_kind::attribute:
        free_attribute(object);
        break;
    case object_kind::clock:
        driver::work().free_clock(object);
        break;
    case object_kind::queue:
        driver::work().free_queue(object);
        break;
    case object_kind::dictionary:
        release_dictionary(object);
        break;
    case object_kind::binbuf:
        free_binbuf(object);
        break;
    default:
        console_error(nullptr, "host_object_free: outlets, classes and the audio chain are the host's to free");
    }
}

} // extern "C"

namespace host_kit {

void free_object(void* object) {
    if (!main_thread_or_error("free_object")) return;
    host_object_free(object);
}

} // namespace host_kit
