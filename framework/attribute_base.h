// attribute_base.h -- what every attribute shares, whatever its value type.
//
// An attribute is a member of a user object: a named, typed setting that the host shows in its
// inspector, saves with the patch and lets users set by message. The typed part (value, default,
// range, apply rules) is attribute<T, ...>, attribute.h; the host registration is
// attribute_registration.h.
//
// The set path (shared by every instance): a set is applied on the calling thread only when the
// owner allows it or the caller is the main thread; otherwise its atoms are parked in the
// attribute's deferred_set record and a host queue element applies them on the main thread.
// Sets made before that run collapse into the last one.
#pragma once

#include "framework/atom.h"
#include "framework/attribute_styles.h"
#include "framework/function.h"
#include "framework/object_base.h"
#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace quaddle::mirt {

class attribute_base;

// Carries sets made off the main thread to it. The element is bound to deferred_set_callback
// with the record as its argument.
struct deferred_set_record {
    attribute_base* attribute = nullptr;
    void* element = nullptr; // host queue element; created and freed by the attribute
    // The atoms of the last set moved to the main thread; kept after they were applied.
    // Guarded by `lock`: written by the setting thread, read by the main thread. A mutex is
    // fine here: attributes are never set from the audio thread.
    atoms pending;
    std::mutex lock;
};

// Host queue routine of deferred sets: applies the record's pending atoms to its attribute,
// without notification. Main thread.
inline void deferred_set_callback(void* record);

class attribute_base {
public:
    // Main thread: from the owner's constructor (through attribute<T>).
    attribute_base(object_base* owner_object, const std::string& attribute_name)
        : owner{owner_object}, name{attribute_name}, title{attribute_name} {}

    attribute_base(const attribute_base&) = delete;
    attribute_base& operator=(const attribute_base&) = delete;

    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0: set() with the readonly flag respected. Any thread.
    virtual attribute_base& assign(const atoms& args) = 0;
    // Slot 1: the set path (see above). Any thread.
    virtual void set(const atoms& args, bool override_readonly = false) = 0;
    // Slot 2: the value as atoms, or the getter's result. Main thread.
    virtual atoms get() const = 0;
    // Slot 3: the range, each element in double quotes followed by a space. Main thread.
    virtual std::string range_text() const = 0;
    // Slot 4: creates the host attribute object and adds it to `cls`. `matrix` selects a form
    // this framework does not offer and must be false. Main thread, class registration.
    virtual void create(host_class* cls, host_method getter, host_method setter, bool matrix) = 0;
    // Slot 5: the default value as host text. Main thread.
    virtual std::string default_text() const = 0;

    // Main thread: with the owner.
    virtual ~attribute_base() {
        if (owner != nullptr) {
            auto& table = owner->attributes();
            const auto it = table.find(name.str());
            if (it != table.end() && it->second == this) table.erase(it); // nothing may find a destroyed attribute
        }
    }

    // Fields, in this order. Written by the constructors (main thread); the flags may be changed
    // by the owner's constructor before class registration reads them.
    object_base* owner;
    symbol name;
    symbol title;                  // label shown by the host
    symbol type;                   // "long" or "float64" (or "symbol")
    function setter;               // runs on every applied value; its result becomes the value
    std::function<atoms()> getter; // replaces the stored value on every read
    bool readonly = false;         // sets without override are ignored
    int32_t visibility = 0;        // 0 shown, 1 hidden, 2 not registered with the host
    std::string description;
    uint64_t count = 0; // element-count word; only its position is reported to the host
    int32_t style = 0;  // attribute style code, one of attribute_style
    symbol category;
    int32_t order = 0;
    symbol theme_color; // theme role whose colour is the default (empty: none)

protected:
    friend void deferred_set_callback(void* record);

    // Writes `value` from args; the one place a value changes. Main thread unless the owner
    // allows the calling thread. Must cope with args of any length.
    virtual void apply(const atoms& args) = 0;

    // Steps 2 and 3 of the set path: apply here, or park the atoms and request the element.
    void route(const atoms& args, bool follow_owner, deferred_set_record& record) {
        if (may_apply_on_calling_thread(follow_owner)) {
            apply(args);
            return;
        }
        {
            std::lock_guard<std::mutex> guard{record.lock};
            record.pending = args;
        }
        host_queue_set(record.element);
    }

    // Step 4 of the set path: an attribute named "value" tells the host at once that the
    // object's value changed, even when the value itself still waits for the main thread.
    void notify_value_modified() const {
        if (name == sym_value) host_object_notify(owner->host_object(), sym_modified, nullptr);
    }

    // The host attribute flags of this attribute.
    int64_t host_flags() const {
        int64_t flags = visibility == 1 ? HOST_ATTR_SET_OPAQUE_USER : 0;
        if (readonly) flags |= HOST_ATTR_SET_OPAQUE_USER | HOST_ATTR_SET_OPAQUE;
        return flags;
    }

    // Slot 4 for every instance; `sequence` selects the array form.
    void create_host_attribute(host_class* cls, host_method get, host_method set, bool sequence) {
        const int64_t flags = host_flags();
        if (style == attribute_style::time) {
            host_class_add_time_attribute(cls, name.c_str(), title.c_str(), flags & HOST_ATTR_SET_OPAQUE_USER);
        } else if (sequence) {
            // The host wants the count word's position in 8-byte units from the first field.
            const auto position = (reinterpret_cast<const char*>(&count) - reinterpret_cast<const char*>(&owner)) / 8;
            host_class_add_attribute(
                cls, host_attr_offset_array_new(name.c_str(), type, 65535, flags, get, set, position, 0));
        } else {
            host_class_add_attribute(cls, host_attr_offset_new(name.c_str(), type, flags, get, set, 0));
        }
        if (visibility == 1) host_class_attr_add_meta_parse(cls, name.c_str(), "invisible", sym_long, 1, "1");
    }

private:
    bool may_apply_on_calling_thread(bool follow_owner) const {
        if (owner->apply_attributes_on_calling_thread()) return true;
        if (follow_owner && owner->handle_on_calling_thread()) return true;
        return host_is_main_thread() != 0;
    }
};

inline void deferred_set_callback(void* record) {
    auto* r = static_cast<deferred_set_record*>(record);
    atoms args;
    {
        std::lock_guard<std::mutex> guard{r->lock};
        args = r->pending;
    }
    r->attribute->apply(args);
}

} // namespace quaddle::mirt
