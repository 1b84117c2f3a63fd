// registry.cpp -- the table of live host objects.
#include "host_kit/registry.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <unordered_map>
#include <unordered_set>

namespace host_kit {

namespace {

// Keeps live objects in two tables that must agree: a map from address to entry, and a set of
// addresses for each kind. Functions ending in _locked expect the caller to hold the mutex; the
// others take it themselves. Calls and frees on different threads meet here too: instance_call
// notes its thread in the object's entry, and a freeing thread waits until no notes but its own
// remain. The array of sets is sized from `global`, which therefore has to stay the last
// enumerator.
constexpr size_t kind_count = static_cast<size_t>(object_kind::global) + 1;

struct registry {
    std::mutex mutex;
    std::unordered_map<void*, object_entry> entries;
    // The same objects by kind, so that finding the few of one kind does not walk them all.
    std::array<std::unordered_set<void*>, kind_count> by_kind;
    // Starts at 1, so the 0 of a fresh object_entry is never a generation given out here.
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

object_entry* find_entry_locked(void* object) {
    if (object == nullptr) return nullptr;
    auto& entries = the_registry().entries;
    // Compares addresses without reading the object, so a stale pointer can be looked up.
    auto it = entries.find(object);
    return it == entries.end() ? nullptr : &it->second;
}

object_entry* find_entry_locked(void* object, object_kind kind) {
    object_entry* e = find_entry_locked(object);
    return (e != nullptr && e->kind == kind) ? e : nullptr;
}

// Returns the set itself, not a copy: the caller must hold the mutex although the name does not
// say so.
std::unordered_set<void*>& of_kind(object_kind kind) { return the_registry().by_kind[static_cast<size_t>(kind)]; }

uint64_t add_entry_locked(void* object, object_kind kind) {
    registry& r = the_registry();
    // Out of memory in either table leaves the registry as it was.
    const bool new_in_kind = of_kind(kind).insert(object).second;
    std::pair<std::unordered_map<void*, object_entry>::iterator, bool> placed;
    try {
        placed = r.entries.try_emplace(object);
    } catch (...) {
        // Undone only if this call inserted it; otherwise an older entry for the address still
        // relies on it.
        if (new_in_kind) of_kind(kind).erase(object);
        throw;
    }
    object_entry& entry = placed.first->second;
    // An address already entered under another kind leaves that kind's set. A clock's address
    // added again as an instance ends up only among the instances, with a blank entry and a new
    // generation.
    if (!placed.second && entry.kind != kind) of_kind(entry.kind).erase(object);
    entry = object_entry{};
    entry.kind = kind;
    entry.generation = r.next_generation++;
    return entry.generation;
}

void remove_entry_locked(void* object) {
    auto& entries = the_registry().entries;
    auto it = entries.find(object);
    if (it == entries.end()) return;
    // The kind is read from the entry, so this comes before the entry is erased.
    of_kind(it->second.kind).erase(object);
    entries.erase(it);
}

std::vector<void*> objects_of_kind_locked(object_kind kind) {
    const auto& objects = of_kind(kind);
    return std::vector<void*>(objects.begin(), objects.end());
}

size_t count_of_kind_locked(object_kind kind) { return of_kind(kind).size(); }

instance_call::instance_call(void* object) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object, object_kind::instance);
    if (e == nullptr || e->freeing) return;
    // The default id means no creation is under way, and any thread may enter.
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
    // Takes back one note only: after two nested calls on a thread, ending the inner one leaves
    // the outer one counted.
    auto mine = std::find(e->callers.begin(), e->callers.end(), std::this_thread::get_id());
    if (mine != e->callers.end()) e->callers.erase(mine);
    // notify_all, because waiters for different objects share this one condition.
    if (e->freeing) the_registry().call_ended.notify_all();
}

void wait_for_other_calls_locked(std::unique_lock<std::mutex>& lock, void* object) {
    const std::thread::id me = std::this_thread::get_id();
    // The entry is looked up afresh at each wake, since the mutex was released meanwhile. Callers
    // {me, me, other} keep it waiting; {me, me} or an empty list lets it return.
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

} // namespace host_kit
