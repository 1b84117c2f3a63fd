// dictionaries.cpp -- dictionaries (reference counted, optionally named) and message buffers,
// among them the preset store bound to "_preset" while a preset is being stored.
#include "host_kit/dictionaries.h"

#include "host_kit/atom_text.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace host_kit {

namespace {

// Guarded by registry_mutex().
struct dictionary_record {
    host_object ob;
    int64_t references = 1;
    dictionary_entries entries;
    host_symbol* name = nullptr; // registered name, or null
};

struct binbuf_record {
    host_object ob;
    std::vector<atom_list> messages;
};

std::map<std::string, dictionary_record*>& named() { // registry_mutex()
    static auto* m = new std::map<std::string, dictionary_record*>;
    return *m;
}

dictionary_record* dictionary_locked(void* p) {
    return find_entry_locked(p, object_kind::dictionary) != nullptr ? static_cast<dictionary_record*>(p) : nullptr;
}

void unname_locked(dictionary_record* d) {
    if (d->name == nullptr) return;
    named().erase(d->name->name);
    if (d->name->thing == d) d->name->thing = nullptr;
    d->name = nullptr;
}

} // namespace

bool read_dictionary(void* dictionary, dictionary_entries& out) {
    std::lock_guard lock(registry_mutex());
    dictionary_record* d = dictionary_locked(dictionary);
    if (d == nullptr) return false;
    out = d->entries;
    return true;
}

void release_dictionary(void* dictionary) {
    std::lock_guard lock(registry_mutex());
    dictionary_record* d = dictionary_locked(dictionary);
    if (d == nullptr || --d->references > 0) return;
    unname_locked(d);
    remove_entry_locked(d);
    delete d;
}

void free_binbuf(void* binbuf) {
    std::lock_guard lock(registry_mutex());
    if (find_entry_locked(binbuf, object_kind::binbuf) == nullptr) return;
    remove_entry_locked(binbuf);
    delete static_cast<binbuf_record*>(binbuf);
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

// Null when there is no memory for it: no exception leaves a C entry point.
void* host_dictionary_new(void) {
    host_class* cls = internal_class("dictionary");
    try {
        auto d = std::make_unique<dictionary_record>();
        d->ob.cls = cls;
        std::lock_guard lock(registry_mutex());
        add_entry_locked(d.get(), object_kind::dictionary);
        return d.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* host_dictionary_find_retain(host_symbol* name) {
    if (name == nullptr) return nullptr;
    std::lock_guard lock(registry_mutex());
    auto it = named().find(name->name);
    if (it == named().end()) return nullptr;
    ++it->second->references;
    return it->second;
}

host_err host_dictionary_release(void* dictionary) {
    if (!is_live(dictionary, object_kind::dictionary)) {
        console_error(nullptr, "host_dictionary_release: not a live dictionary");
        return 1;
    }
    release_dictionary(dictionary);
    return 0;
}

host_err host_binbuf_insert(void* binbuf, host_symbol* selector, int64_t argc, const host_atom* argv) {
    if (argc >= 0 && (argc == 0 || argv != nullptr)) {
        std::lock_guard lock(registry_mutex());
        if (find_entry_locked(binbuf, object_kind::binbuf) != nullptr) {
            atom_list message;
            if (selector != nullptr) message.push_back(symbol_atom(selector->name));
            message.insert(message.end(), argv, argv + argc);
            static_cast<binbuf_record*>(binbuf)->messages.push_back(std::move(message));
            return 0;
        }
    }
    console_error(nullptr, "host_binbuf_insert: needs a live message buffer and a valid argument list");
    return 1;
}

} // extern "C"

namespace host_kit {

bool dictionary_set(void* dictionary, const std::string& key, const atom_list& value) {
    {
        std::lock_guard lock(registry_mutex());
        if (dictionary_record* d = dictionary_locked(dictionary)) {
            for (auto& [k, v] : d->entries) {
                if (k == key) {
                    v = value;
                    return true;
                }
            }
            d->entries.emplace_back(key, value);
            return true;
        }
    }
    console_error(nullptr, "dictionary_set: not a live dictionary");
    return false;
}

std::optional<atom_list> dictionary_get(void* dictionary, const std::string& key) {
    dictionary_entries entries;
    if (!read_dictionary(dictionary, entries)) return std::nullopt;
    for (auto& [k, v] : entries)
        if (k == key) return v;
    return std::nullopt;
}

std::vector<std::string> dictionary_keys(void* dictionary) {
    dictionary_entries entries;
    read_dictionary(dictionary, entries);
    std::vector<std::string> keys;
    for (auto& [k, v] : entries) keys.push_back(k);
    return keys;
}

bool dictionary_register(void* dictionary, const std::string& name) {
    std::string problem;
    {
        std::lock_guard lock(registry_mutex());
        dictionary_record* d = dictionary_locked(dictionary);
        if (d == nullptr) {
            problem = "not a live dictionary";
        } else {
            auto taken = named().find(name);
            if (!name.empty() && taken != named().end() && taken->second != d) {
                problem = "the name \"" + name + "\" is taken";
            } else {
                unname_locked(d);
                if (!name.empty()) {
                    d->name = sym(name);
                    d->name->thing = d;
                    named()[name] = d;
                }
            }
        }
    }
    if (!problem.empty()) {
        console_error(nullptr, "dictionary_register: " + problem);
        return false;
    }
    return true;
}

std::vector<atom_list> store_preset(void* object) {
    host_method preset = host_object_get_method(object, sym("preset"));
    if (preset == nullptr) {
        console_error(is_live_any(object) ? object : nullptr, "store_preset: the object takes no presets");
        return {};
    }
    host_class* cls = internal_class("binbuf");
    auto* store = new binbuf_record;
    store->ob.cls = cls;
    {
        std::lock_guard lock(registry_mutex());
        add_entry_locked(store, object_kind::binbuf);
    }
    host_symbol* slot = sym("_preset");
    void* previous = slot->thing;
    slot->thing = store;
    try {
        reinterpret_cast<void (*)(void*)>(preset)(object);
    } catch (...) {
        console_error(object, "its \"preset\" method raised an exception");
    }
    slot->thing = previous;
    std::vector<atom_list> messages;
    {
        std::lock_guard lock(registry_mutex());
        messages = std::move(store->messages);
    }
    free_binbuf(store);
    return messages;
}

} // namespace host_kit
