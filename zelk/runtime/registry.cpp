// registry.cpp -- the table of live host objects.
#include "registry.h"

#include <unordered_map>

namespace zelk::detail {

namespace {

struct registry {
    std::mutex mutex;
    std::unordered_map<void*, object_entry> entries;
    uint64_t next_generation = 1;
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

bool is_live(void* object, object_kind kind) {
    std::lock_guard lock(registry_mutex());
    return find_entry_locked(object, kind) != nullptr;
}

bool is_live_any(void* object) {
    std::lock_guard lock(registry_mutex());
    return find_entry_locked(object) != nullptr;
}

} // namespace zelk::detail
