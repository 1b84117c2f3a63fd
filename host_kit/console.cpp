// console.cpp -- every posted line and error, with the object it belongs to, handed to the host's
// console driver; the kit's log of kept lines.
#include "host_kit/console.h"

#include "host_kit/drivers.h"
#include "host_kit/registry.h"

#include <mutex>

namespace host_kit {

namespace {

struct console_state {
    std::mutex mutex;
    std::vector<console_line> lines;
};

console_state& console() {
    static console_state* c = new console_state;
    return *c;
}

// The class name of a live host object; "" for anything else.
std::string class_name_of(void* object) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object);
    if (e == nullptr) return "";
    host_class* cls = static_cast<host_object*>(object)->cls;
    if (e->kind == object_kind::class_record) cls = static_cast<host_class*>(object);
    return (cls != nullptr && cls->name != nullptr) ? cls->name->name : "";
}

} // namespace

void console_write(console_level level, void* object, const std::string& text) {
    driver::console().write(console_line{level, object, class_name_of(object), text});
}

void console_keep(console_line line) {
    console_state& c = console();
    std::lock_guard lock(c.mutex);
    c.lines.push_back(std::move(line));
}

} // namespace host_kit

namespace host_kit {

std::vector<console_line> console_lines() {
    auto& c = console();
    std::lock_guard lock(c.mutex);
    return c.lines;
}

void console_clear() {
    auto& c = console();
    std::lock_guard lock(c.mutex);
    std::vector<console_line>().swap(c.lines); // the memory too: a long run's console can be large
}

} // namespace host_kit

extern "C" {

// Texts are printed as they stand: never used as format strings.
void host_object_post(void* object, const char* text) {
    host_kit::console_write(host_kit::console_level::post, object, text ? text : "");
}

void host_object_warn(void* object, const char* text) {
    host_kit::console_write(host_kit::console_level::warning, object, text ? text : "");
}

void host_object_error(void* object, const char* text) {
    host_kit::console_write(host_kit::console_level::error, object, text ? text : "");
}

} // extern "C"
