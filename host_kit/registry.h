// registry.h -- the host's table of live host objects.
//
// Every block the host hands out as a host object (instances, attribute objects, clocks, queue
// elements, dictionaries, message buffers, outlets, the audio chain, class records) is entered
// here, so that a stale or foreign pointer passed back to the host is recognised instead of being
// dereferenced.
#pragma once

#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host_kit {

enum class object_kind {
    instance, // host_object_alloc blocks (plug-in instances, internal objects of other parts)
    attribute,
    clock,
    queue,
    dictionary,
    binbuf,
    outlet,
    audio_chain,
    class_record,
    global // the application object bound to "zelk"
};

// Bookkeeping of one live host object. Guarded by registry_mutex().
struct object_entry {
    object_kind kind;
    // Unique per entry and never reused: deferred work remembers it, so that an object freed and a
    // new one allocated at the same address are never confused.
    uint64_t generation = 0;
    bool freeing = false; // host_object_free is under way; a nested free of the same object is ignored
    std::vector<std::function<void()>> free_hooks;
    host_symbol* registered_name = nullptr; // name in its namespace, or null
    host_symbol* name_space = nullptr;
    std::vector<void*> listeners; // objects attached to this one (host_object_notify reaches them)
    std::vector<void*> subjects;  // the objects this one is attached to: the other side of `listeners`
    // One entry per instance_call under way, by the thread that made it (repeats for nested calls).
    std::vector<std::thread::id> callers;
    // The thread running the instance's creation, until the instance is handed out; no thread
    // (the default id) otherwise. Only that thread may call into it meanwhile.
    std::thread::id creating_thread;
};

// The lock of the registry. Never held while plug-in code runs, nor while writing to the console
// (which takes it to name the object). Any thread.
std::mutex& registry_mutex();

// Registry access; the caller holds registry_mutex().
object_entry* find_entry_locked(void* object);
object_entry* find_entry_locked(void* object, object_kind kind);
uint64_t add_entry_locked(void* object, object_kind kind);
void remove_entry_locked(void* object);
// Every live object of a kind, in no particular order. Costs what the objects of that kind
// number, not what the whole table holds: a free looks up the clocks and queue elements of the
// object, and a bench makes thousands of boxes with dozens of attribute objects each.
std::vector<void*> objects_of_kind_locked(object_kind kind);
// How many live objects of a kind there are.
size_t count_of_kind_locked(object_kind kind);

// A call into an instance from any thread. While it is held the instance is not freed:
// host_object_free waits for it, so the call may use the object's memory until it ends. It takes
// hold only of a live instance that is not already being freed, nor still being created by
// another thread (one holding the address of a freed instance reaches the new one that took its
// place, and must not meet it half made). Any thread.
class instance_call {
public:
    explicit instance_call(void* object);
    ~instance_call();
    instance_call(const instance_call&) = delete;
    instance_call& operator=(const instance_call&) = delete;
    bool held() const { return object_ != nullptr; }

private:
    void* object_ = nullptr;
};

// Returns once no thread but the calling one is inside an instance_call of `object`; `lock`
// holds registry_mutex() and is released while waiting. A thread freeing an object from inside
// its own call does not wait for itself.
void wait_for_other_calls_locked(std::unique_lock<std::mutex>& lock, void* object);

// The instance has been handed out by its creation: calls from any thread may reach it. Any thread.
void end_creation(void* object);

// Locking conveniences. Any thread.
bool is_live(void* object, object_kind kind);
bool is_live_any(void* object);

} // namespace host_kit
