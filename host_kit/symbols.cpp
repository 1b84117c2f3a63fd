// symbols.cpp -- interned names.
//
// Plug-ins intern their predefined names from static initialisers while the dynamic loader is
// still loading them, before any entry point runs; the table is therefore built on first use and
// never destroyed, and it depends on nothing else in the runtime.
#include "host/host.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct symbol_table {
    std::mutex mutex;
    // Keys view the text owned by the record itself, so they stay valid as the map grows.
    std::unordered_map<std::string_view, host_symbol*> by_text;
};

symbol_table& table() {
    static symbol_table* t = new symbol_table;
    return *t;
}

// Records are allocated one by one and never freed: a handle, once given out, stays valid and
// never moves for the life of the process.
std::unique_ptr<host_symbol> make_record(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size()); // the empty text may have no data
    copy[text.size()] = '\0';
    auto record = std::make_unique<host_symbol>(host_symbol{copy.get(), nullptr});
    copy.release(); // the record owns it from here on
    return record;
}

} // namespace

// Plug-ins intern from static initialisers inside dlopen: an exception must not leave here. With
// no memory for a new name the answer is null and nothing is kept.
extern "C" host_symbol* host_symbol_intern(const char* text) {
    std::string_view key = text == nullptr ? std::string_view() : std::string_view(text);
    symbol_table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.by_text.find(key);
    if (it != t.by_text.end()) return it->second;
    std::unique_ptr<host_symbol> record;
    try {
        record = make_record(key);
        t.by_text.emplace(std::string_view(record->name, key.size()), record.get());
    } catch (const std::bad_alloc&) {
        if (record != nullptr) delete[] record->name;
        return nullptr;
    }
    return record.release();
}

// zelk ships in one language: the translation table is the identity, so a translated label is
// the same symbol as its text.
extern "C" host_symbol* host_symbol_intern_translated(const char* text) { return host_symbol_intern(text); }
