// test_class.h -- registers a small framework class with zelk by hand, the way class
// registration does, so the core can be tested without the rest of the framework.
//
// The instance block is the host's instance header followed by T. The creation routine hands
// the block to the object base, constructs T in place and marks it initialised; the free
// routine destroys it in place (the host frees the block).
#pragma once

#include "framework/atom.h"
#include "framework/attribute_registration.h"
#include "framework/message_registration.h"
#include "framework/object.h"
#include "framework/predefined_symbols.h"
#include "framework/ui_operator_base.h"
#include "host/host.h"
#include "zelk/runtime/zelk.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace framework_core_test {

using namespace quaddle::mirt;

// A minimal box part: creates and frees the host box, counts colour refreshes.
class test_box : public ui_operator_base {
public:
    explicit test_box(object_base* owner, int64_t flags = 0x247) : owner_{owner} {
        if (void* host = owner_->host_object()) host_box_new(host, flags, 0, nullptr);
    }
    ~test_box() override {
        if (void* host = owner_->host_object()) host_box_free(host);
    }
    void add_color_attribute(std::pair<symbol, attribute_base*> registration) override {
        registrations.push_back(registration);
    }
    void update_colors() override { ++color_updates; }

    std::vector<std::pair<symbol, attribute_base*>> registrations;
    int color_updates = 0;

private:
    object_base* owner_;
};

// A prototype of T in zero-filled memory, as class registration builds it.
template <class T>
struct prototype {
    prototype() {
        storage = std::make_unique<std::byte[]>(sizeof(T) + alignof(T));
        void* p = storage.get();
        std::size_t space = sizeof(T) + alignof(T);
        p = std::align(alignof(T), sizeof(T), p, space);
        object = new (p) T{};
    }
    ~prototype() { object->~T(); }
    prototype(const prototype&) = delete;
    prototype& operator=(const prototype&) = delete;

    T* operator->() const { return object; }
    T& operator*() const { return *object; }

    std::unique_ptr<std::byte[]> storage{};
    T* object = nullptr;
};

template <class T>
class hand_class {
public:
    // Where T sits in the block: right after the header, aligned for T.
    static constexpr std::size_t offset = (sizeof(host_instance_header) + alignof(T) - 1) / alignof(T) * alignof(T);

    // Creates and registers the class once; later calls return it. Main thread.
    static host_class* define(const std::string& name) {
        if (s_class != nullptr) return s_class;
        s_class = host_class_new(name.c_str(), &create, &destroy, static_cast<int64_t>(offset + sizeof(T)), nullptr,
                                 HOST_ARG_VARARGS);
        prototype<T> proto;
        if (proto->has_box()) host_class_box_init(s_class, 0);
        register_messages(s_class, *proto);
        register_attributes(s_class, *proto);
        host_class_register(sym_box, s_class);
        return s_class;
    }

    static host_class* cls() { return s_class; }

    // The T inside an instance block.
    static T* of(void* block) { return std::launder(reinterpret_cast<T*>(static_cast<std::byte*>(block) + offset)); }

    // A new instance from box text after the class name ("" for none), through zelk.
    static void* create_object(const std::string& name, const std::string& args = "") {
        define(name);
        return zelk::create_object(args.empty() ? name : name + " " + args);
    }

private:
    static void* create(host_symbol* name, int64_t argc, host_atom* argv) {
        void* block = host_object_alloc(s_class);
        if (block == nullptr) return nullptr;
        try {
            object_base::expect_host_object(block);
            T* t = new (static_cast<std::byte*>(block) + offset) T{to_atoms(argc, argv)};
            t->set_initialized(true);
            t->set_creation_name(symbol{name});
        } catch (const std::exception& e) {
            host_object_error(nullptr, e.what());
            return nullptr;
        }
        return block;
    }

    static void destroy(void* block) { of(block)->~T(); }

    inline static host_class* s_class = nullptr;
};

} // namespace framework_core_test
