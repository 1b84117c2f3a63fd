// object_base.h -- the part of every user object through which the framework and the host
// find it.
//
// The host knows an instance only as a block that starts with its own header; the user object
// is constructed in place behind that header. object_base ties the two together (host object,
// validity mark) and holds the tables that ports, messages and attributes enter themselves into
// while the user constructor runs.
//
// Threads: built and destroyed on the main thread; its tables are filled during construction and
// only read afterwards, from any thread.
#pragma once

#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace quaddle::mirt {

class inlet_base;
class outlet_base;
class argument_base;
class message_base;
class attribute_base;
class ui_operator_base;

// Present in the object base of every instance made by the creation routine, and only there.
inline constexpr uint32_t valid_object_mark = 0x75a8ec37;

// Splits a class's tag text at commas the way successive comma-terminated reads do ("" gives no
// piece, ",," an empty piece, a trailing comma no empty last piece) and trims spaces (0x20 only)
// from both ends of every piece. Any thread.
inline std::vector<std::string> split_tags(const std::string& text) {
    std::vector<std::string> pieces;
    std::istringstream in{text};
    std::string piece;
    while (std::getline(in, piece, ',')) {
        const auto first = piece.find_first_not_of(' ');
        const auto last = piece.find_last_not_of(' ');
        pieces.push_back(first == std::string::npos ? std::string{} : piece.substr(first, last - first + 1));
    }
    return pieces;
}

namespace detail {

// Where the object base sits inside the instance blocks of one host class. The host routines of
// the framework get only the block's start; this is how they find the object base.
struct instance_layout {
    std::atomic<host_class*> cls{nullptr}; // published last (release): offset is valid once set
    std::ptrdiff_t offset = 0;             // bytes from the block's start to the object base
};

inline constexpr std::size_t max_instance_layouts = 64;
inline instance_layout instance_layouts[max_instance_layouts];
inline std::atomic<std::size_t> instance_layout_count{0};

// Append-only; entries are never changed once published. Main thread (object construction).
inline void record_instance_layout(host_class* cls, std::ptrdiff_t offset) {
    const std::size_t n = instance_layout_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i)
        if (instance_layouts[i].cls.load(std::memory_order_acquire) == cls) return;
    if (n == max_instance_layouts) return; // more classes than any module has; their routines then find no object
    instance_layouts[n].offset = offset;
    instance_layouts[n].cls.store(cls, std::memory_order_release);
    instance_layout_count.store(n + 1, std::memory_order_release);
}

// Any thread.
inline const instance_layout* find_instance_layout(host_class* cls) {
    const std::size_t n = instance_layout_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i)
        if (instance_layouts[i].cls.load(std::memory_order_acquire) == cls) return &instance_layouts[i];
    return nullptr;
}

} // namespace detail

class object_base {
public:
    using message_table = std::unordered_map<std::string, message_base*>;
    using attribute_table = std::unordered_map<std::string, attribute_base*>;

    // Creation routine, main thread, immediately before the user object is constructed in
    // place inside `host_object`'s block: the next object_base to be constructed takes this host
    // object and this mark. Handing them over (rather than writing them into the block before
    // construction) keeps them defined: storage written before a constructor starts has no
    // guaranteed value once it has started.
    static void expect_host_object(void* host_object, uint32_t mark = valid_object_mark) {
        s_expected_host_object = host_object;
        s_expected_mark = mark;
    }

    object_base() {
        // Only the creation routine hands over a host object; every other instance (the class
        // prototype among them) has none and a mark that never holds.
        if (s_expected_host_object != nullptr) {
            host_object_ = s_expected_host_object;
            validity_mark_ = s_expected_mark;
            s_expected_host_object = nullptr;
            s_expected_mark = 0;
            if (validity_mark_ == valid_object_mark) {
                auto* header = static_cast<::host_object*>(host_object_);
                detail::record_instance_layout(header->cls,
                                               reinterpret_cast<char*>(this) - static_cast<char*>(host_object_));
            }
        }

        void* const bound = sym_hash_d.object();
        if (bound != nullptr && host_object_class_name_equals(bound, symbol{"dictionary"}) != 0) {
            state_dictionary_ = bound;
            owns_dictionary_ = false;
        } else {
            state_dictionary_ = host_dictionary_new();
            owns_dictionary_ = true;
        }
    }

    object_base(const object_base&) = delete;
    object_base& operator=(const object_base&) = delete;

    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0. Main thread.
    virtual ~object_base() {
        if (owns_dictionary_ && state_dictionary_ != nullptr) host_object_free(state_dictionary_);
        state_dictionary_ = nullptr;
        messages_.clear();
        attributes_.clear();
        arguments_.clear();
        outlets_.clear();
        inlets_.clear();
        validity_mark_ = 0; // the block is about to go: nothing may find this object any more
    }

    // Slots 1-6: fixed properties of the user class (answered by object<T>). Any thread.
    // 1: attribute values may be applied on whatever thread sets them.
    virtual bool apply_attributes_on_calling_thread() const = 0;
    // 2: the object has a box (its class derives from ui_operator).
    virtual bool has_box() const = 0;
    // 3: the box is created unable to grow (box flag HOST_BOX_NOGROW).
    virtual bool box_no_grow() const = 0;
    // 4: the box is created transparent (box flag HOST_BOX_TRANSPARENT).
    virtual bool box_transparent() const = 0;
    // 5: messages and attribute values may be handled on whatever thread calls them.
    virtual bool handle_on_calling_thread() const = 0;
    // 6: the class's tags, split and trimmed (split_tags).
    virtual std::vector<std::string> tags() const = 0;

    // The box operator part of the same object, or null when the class has no box. Any thread.
    virtual ui_operator_base* ui_operator_part() { return nullptr; }

    // The host object while the validity mark holds, else null (the prototype). Any thread.
    void* host_object() const { return validity_mark_ == valid_object_mark ? host_object_ : nullptr; }
    uint32_t validity_mark() const { return validity_mark_; }

    // The object base inside the block of a host instance made by the creation routine, or null
    // for any other pointer. Any thread.
    static object_base* from_host(void* host_object) {
        if (host_object == nullptr) return nullptr;
        const auto* layout = detail::find_instance_layout(static_cast<::host_object*>(host_object)->cls);
        if (layout == nullptr) return nullptr;
        auto* base = reinterpret_cast<object_base*>(static_cast<char*>(host_object) + layout->offset);
        return base->host_object() == host_object ? base : nullptr;
    }

    // False until the user constructor has finished inside the creation routine. Read: any
    // thread; written by the creation routine on the main thread.
    bool initialized() const { return initialized_; }
    void set_initialized(bool value) { initialized_ = value; }

    // Tables; entries are members of the user object, never owned here. Filled by the members'
    // constructors (main thread), read from any thread afterwards.
    std::vector<inlet_base*>& inlets() { return inlets_; }
    const std::vector<inlet_base*>& inlets() const { return inlets_; }
    std::vector<outlet_base*>& outlets() { return outlets_; }
    const std::vector<outlet_base*>& outlets() const { return outlets_; }
    std::vector<argument_base*>& arguments() { return arguments_; }
    const std::vector<argument_base*>& arguments() const { return arguments_; }
    message_table& messages() { return messages_; }
    const message_table& messages() const { return messages_; }
    attribute_table& attributes() { return attributes_; }
    const attribute_table& attributes() const { return attributes_; }

    // Lookups that never insert; null when absent. Any thread.
    message_base* find_message(const std::string& name) const {
        const auto it = messages_.find(name);
        return it != messages_.end() ? it->second : nullptr;
    }
    attribute_base* find_attribute(const std::string& name) const {
        const auto it = attributes_.find(name);
        return it != attributes_.end() ? it->second : nullptr;
    }

    // The host dictionary holding the object's state: borrowed from "#D" when the object is
    // created from a dictionary, else made and owned by the object. Main thread.
    void* state_dictionary() const { return state_dictionary_; }
    bool owns_state_dictionary() const { return owns_dictionary_; }

    // The name the host created this instance by; empty until the creation routine sets it.
    // Main thread.
    const symbol& creation_name() const { return creation_name_; }
    void set_creation_name(const symbol& name) { creation_name_ = name; }

private:
    // Hand-over from the creation routine to the next constructor. Main thread only.
    inline static void* s_expected_host_object = nullptr;
    inline static uint32_t s_expected_mark = 0;

    void* host_object_ = nullptr; // meaningful only while validity_mark_ holds
    uint32_t validity_mark_ = 0;
    bool initialized_ = false;
    std::vector<inlet_base*> inlets_;
    std::vector<outlet_base*> outlets_;
    std::vector<argument_base*> arguments_;
    message_table messages_;
    attribute_table attributes_;
    void* state_dictionary_ = nullptr;
    bool owns_dictionary_ = false;
    symbol creation_name_;
};

} // namespace quaddle::mirt
