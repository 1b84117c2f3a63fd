// registry.cpp -- the table of live host objects.
#include "registry.h"

#include <algorithm>
#include <condition_variable>
#include <unordered_map>

namespace zelk::detail {

namespace {

// Maps the address of each registered host object to an entry with its kind, generation and the
// threads now calling it, all under one mutex. Functions ending in _locked expect the caller to
// hold that mutex; the liveness checks, end_creation and instance_call take it themselves, so
// calling them with it held would deadlock. An instance_call lists its thread for as long as it
// lasts, which lets wait_for_other_calls_locked sleep until other threads have left.
struct registry {
    std::mutex mutex;
    std::unordered_map<void*, object_entry> entries;
    // Never reused, so an object placed at a freed address is told apart from the old one.
    uint64_t next_generation = 1;
    std::condition_variable call_ended; // an instance_call of an object being freed ended
};

// Constructed on first use and never destroyed: plug-ins may reach the host from their static
// destructors after ours would have run.
registry& the_registry() {
    static registry* r = new registry;
    return *r;
}

} // namespace

std::mutex& registry_mutex() { return the_registry().mutex; }

// Looks up the address without reading through it, so a stale pointer may be asked about.
object_entry* find_entry_locked(void* object) {
    if (object == nullptr) return nullptr;
    auto& entries = the_registry().entries;
    auto it = entries.find(object);
    return it == entries.end() ? nullptr : &it->second;
}

object_entry* find_entry_locked(void* object, object_kind kind) {
    object_entry* e = find_entry_locked(object);
    return (e != nullptr && e->kind == kind) ? e : nullptr;
}

uint64_t add_entry_locked(void* object, object_kind kind) {
    registry& r = the_registry();
    object_entry entry;
    entry.kind = kind;
    entry.generation = r.next_generation++;
    r.entries[object] = std::move(entry);
    return r.entries[object].generation;
}

void remove_entry_locked(void* object) { the_registry().entries.erase(object); }

std::vector<void*> objects_of_kind_locked(object_kind kind) {
    std::vector<void*> out;
    for (auto& [ptr, entry] : the_registry().entries)
        if (entry.kind == kind) out.push_back(ptr);
    return out;
}

instance_call::instance_call(void* object) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object, object_kind::instance);
    if (e == nullptr || e->freeing) return;
    // Until end_creation clears creating_thread, calls from other threads are refused.
    if (e->creating_thread != std::thread::id{} && e->creating_thread != std::this_thread::get_id()) return;
    e->callers.push_back(std::this_thread::get_id());
    object_ = object;
}

void end_creation(void* object) {
    std::lock_guard lock(registry_mutex());
    if (object_entry* e = find_entry_locked(object, object_kind::instance)) e->creating_thread = std::thread::id{};
}

instance_call::~instance_call() {
    if (object_ == nullptr) return;
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object_);
    if (e == nullptr) return; // freed from inside this very call
    auto mine = std::find(e->callers.begin(), e->callers.end(), std::this_thread::get_id());
    // Erases one listing only: a nested call on thread A leaves {A, A} as {A}.
    if (mine != e->callers.end()) e->callers.erase(mine);
    // Notifies only once freeing is set, so a waiter must set it first.
    if (e->freeing) the_registry().call_ended.notify_all();
}

// Ignores the caller's own listings: with {A, B}, thread A waits for B alone. The wait drops the
// mutex, so entry pointers found earlier may dangle afterwards.
void wait_for_other_calls_locked(std::unique_lock<std::mutex>& lock, void* object) {
    const std::thread::id me = std::this_thread::get_id();
    the_registry().call_ended.wait(lock, [&] {
        object_entry* e = find_entry_locked(object);
        return e == nullptr ||
               std::all_of(e->callers.begin(), e->callers.end(), [&](std::thread::id t) { return t == me; });
    });
}

bool is_live(void* object, object_kind kind) {
    std::lock_guard lock(registry_mutex());
    return find_entry_locked(object, kind) != nullptr;
}

bool is_live_any(void* object) {
    std::lock_guard lock(registry_mutex());
    return find_entry_locked(object) != nullptr;
}

} // namespace zelk::detail
