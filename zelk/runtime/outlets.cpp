// outlets.cpp -- outlets. zelk has no patch cords of its own: every outlet feeds a recording
// receiver that keeps each message with the host time and the audio sample time it left at.
#include "zelk/runtime/outlets.h"

#include "host_kit/atom_text.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"
#include "zelk/runtime/host_time.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace zelk::detail {

namespace {

// The handle a plug-in holds is this record's own address, and the same address is its key in the
// registry. That lets send() check a handle before it reads anything through it.
struct outlet_record {
    host_object ob;
    void* owner = nullptr;
    std::string type;
    std::vector<outlet_message> received;
};

// Outlets per object, leftmost first. Guarded by registry_mutex().
std::map<void*, std::vector<outlet_record*>>& outlets() {
    // Allocated once and never destroyed, so the map stays usable while static objects are torn
    // down at exit.
    static auto* m = new std::map<void*, std::vector<outlet_record*>>;
    return *m;
}

// Returns the outlet when the message was recorded, or null after a console error. The message is
// built before the lock is taken, so the lock covers only the lookup and the append.
void* send(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv, const char* what) {
    std::string problem;
    if (argc < 0 || (argc > 0 && argv == nullptr))
        problem = "bad argument list";
    else if (selector == nullptr)
        problem = "a message needs a selector";
    outlet_message m;
    if (problem.empty()) {
        m.time_ms = host_now_ms();
        m.sample_time = zelk::frames_processed();
        m.selector = selector->name;
        // With argc 0 a null argv passes the check above, and the empty range leaves no arguments.
        m.args.assign(argv, argv + argc);
        std::lock_guard lock(registry_mutex());
        // The lookup and the append share one lock, so forget_outlets() cannot delete the record
        // between them. The cast is made only once the registry knows the address as an outlet.
        if (find_entry_locked(outlet, object_kind::outlet) != nullptr) {
            static_cast<outlet_record*>(outlet)->received.push_back(std::move(m));
            return outlet;
        }
        problem = "not a live outlet";
    }
    console_error(nullptr, std::string(what) + ": " + problem);
    return nullptr;
}

// The caller must hold registry_mutex() for as long as it uses the result. With two outlets,
// indexes 0 and 1 are valid; -1 or 2 gives null.
outlet_record* outlet_at_locked(void* object, int index) {
    auto it = outlets().find(object);
    if (it == outlets().end() || index < 0 || index >= static_cast<int>(it->second.size())) return nullptr;
    return it->second[static_cast<size_t>(index)];
}

} // namespace

void forget_outlets(void* object) {
    std::lock_guard lock(registry_mutex());
    auto it = outlets().find(object);
    if (it == outlets().end()) return;
    for (outlet_record* o : it->second) {
        // The entry goes before the memory does, under the same lock, so the registry never lists
        // a deleted record.
        remove_entry_locked(o);
        delete o;
    }
    outlets().erase(it);
}

} // namespace zelk::detail

using namespace zelk::detail;

extern "C" {

// Each new outlet is appended at the right, so the outlet created first is the leftmost.
void* host_outlet_new(void* object, const char* type) {
    host_class* cls = internal_class("outlet");
    if (!is_live(object, object_kind::instance)) {
        console_error(nullptr, "host_outlet_new: not a live object");
        return nullptr;
    }
    // The record must end up in both the registry and the object's list, or in neither. Running
    // out of memory undoes the finished steps in reverse, and the unique_ptr frees the record
    // unless release() was reached.
    try {
        auto o = std::make_unique<outlet_record>();
        o->ob.cls = cls;
        o->owner = object;
        o->type = type != nullptr ? type : "";
        std::lock_guard lock(registry_mutex());
        add_entry_locked(o.get(), object_kind::outlet);
        try {
            auto& list = outlets()[object];
            try {
                list.push_back(o.get());
            } catch (const std::bad_alloc&) {
                // An empty list here is one that operator[] has just created; a list that already
                // holds outlets stays.
                if (list.empty()) outlets().erase(object);
                throw;
            }
        } catch (const std::bad_alloc&) {
            remove_entry_locked(o.get());
            throw;
        }
        return o.release();
    } catch (const std::bad_alloc&) {
        console_error(object, "host_outlet_new: out of memory");
        return nullptr;
    }
}

void* host_outlet_list(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv) {
    // A null selector means "list" here, whereas host_outlet_anything passes it on and send()
    // rejects it.
    return send(outlet, selector != nullptr ? selector : host_symbol_intern("list"), argc, argv, "host_outlet_list");
}

void* host_outlet_anything(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv) {
    return send(outlet, selector, argc, argv, "host_outlet_anything");
}

} // extern "C"

namespace zelk {

int outlet_count(void* object) {
    std::lock_guard lock(registry_mutex());
    auto it = outlets().find(object);
    // Uses find() so that asking about an unknown object adds no empty list to the map.
    return it == outlets().end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<outlet_message> outlet_messages(void* object, int index) {
    std::lock_guard lock(registry_mutex());
    outlet_record* o = outlet_at_locked(object, index);
    // Returns a copy, so the outlet keeps its messages.
    return o == nullptr ? std::vector<outlet_message>{} : o->received;
}

void clear_outlet_messages(void* object, int index) {
    std::lock_guard lock(registry_mutex());
    if (outlet_record* o = outlet_at_locked(object, index)) o->received.clear();
}

std::vector<outlet_message> take_outlet_messages(void* object, int index) {
    std::vector<outlet_message> taken;
    std::lock_guard lock(registry_mutex());
    // Swapping under one lock empties the outlet without copying. A message sent from another
    // thread lands in this batch or the next, whereas outlet_messages() followed by
    // clear_outlet_messages() could drop one arriving in between.
    if (outlet_record* o = outlet_at_locked(object, index)) taken.swap(o->received);
    return taken;
}

size_t held_outlet_messages() {
    std::lock_guard lock(registry_mutex());
    size_t held = 0;
    for (const auto& [object, list] : outlets())
        for (const outlet_record* o : list) held += o->received.size();
    return held;
}

} // namespace zelk
