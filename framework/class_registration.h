// class_registration.h -- turns a user class into a host class, once per process.
//
// A prototype instance (zero-filled, without host object, box or host outlets) tells the
// framework which messages and attributes the class has and what its class-level flags are.
// Everything the host learns arrives in this order: class creation, box setup, the default
// "notify", messages, attributes, "dsp64", the audio box preparation, what the object's
// "zelkclass_setup" adds, "assist", "boxarguments" when the class declares creation arguments
// (framework/argument.h), and last the registration in its namespace.
//
// Threads: main thread only (the host calls ext_main there).
#pragma once

#include "framework/atom.h"
#include "framework/attribute_base.h"
#include "framework/attribute_registration.h"
#include "framework/errors.h"
#include "framework/instance.h"
#include "framework/instance_block.h"
#include "framework/message.h"
#include "framework/message_registration.h"
#include "framework/object_base.h"
#include "framework/outlet.h"
#include "framework/predefined_symbols.h"
#include "framework/reference_page.h"
#include "framework/symbol.h"
#include "framework/ui_operator.h"
#include "framework/ui_operator_base.h"
#include "framework/vector_operator.h"
#include "host/host.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <type_traits>

namespace quaddle::mirt {

// The source files' extension, compared including its dot.
inline constexpr const char* source_extension = ".cpp";

// The host class name of a class whose source file is at `path`: "norv.scope_tilde.cpp" gives
// "norv.scope~", "plain.cpp" gives "plain", any other file name is used whole. Any thread.
inline std::string class_name_from_path(const std::string& path) {
    std::string::size_type cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);

    const std::string extension = source_extension;
    const auto tilde = name.find("_tilde" + extension);
    if (tilde != std::string::npos) return name.substr(0, tilde) + "~";

    const auto dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0) return name.substr(0, dot);
    return name;
}

namespace registration_detail {

// Class-level flags are optional 32-bit members of the user class; a missing one reads as 0.
template <class T>
int32_t nobox_flag(const T& prototype) {
    if constexpr (requires { prototype.nobox_class; })
        return static_cast<int32_t>(prototype.nobox_class);
    else
        return 0;
}

template <class T>
int32_t library_flag(const T& prototype) {
    if constexpr (requires { prototype.library_class; })
        return static_cast<int32_t>(prototype.library_class);
    else
        return 0;
}

// A prototype built in zero-filled memory, so that its validity mark never holds, and released
// with its memory when registration ends.
template <class T>
class made_prototype {
public:
    made_prototype() : memory_{::operator new (sizeof(T), std::align_val_t{alignof(T)})} {
        std::memset(memory_, 0, sizeof(T));
        try {
            object_base::expect_host_object(nullptr, 0);
            instance_detail::construct<T>(memory_, atoms{});
        } catch (...) {
            ::operator delete (memory_, std::align_val_t{alignof(T)});
            throw;
        }
        object_ = std::launder(static_cast<T*>(memory_));
    }
    made_prototype(const made_prototype&) = delete;
    made_prototype& operator=(const made_prototype&) = delete;
    ~made_prototype() {
        // Through the virtual destructor: destroys the whole user object.
        static_cast<object_base*>(object_)->~object_base();
        ::operator delete (memory_, std::align_val_t{alignof(T)});
    }

    T& object() { return *object_; }

private:
    void* memory_;
    T* object_ = nullptr;
};

// Never called: the "boxarguments" method only marks the class as one that reads its box
// arguments (see host/host.h).
inline void box_arguments_marker(void* /*object*/) {}

} // namespace registration_detail

// Creates the host class of T from its prototype, with its box setup, messages and attributes
// registered and its reference page brought up to date. Main thread.
template <class T>
host_class* create_class(T& prototype, const std::string& code_name, const std::string& source_path) {
    object_base& base = prototype;
    const std::string name = class_name_from_path(source_path);

    host_class* const cls = host_class_new(name.c_str(), &create_instance<T>, &free_instance<T>,
                                           static_cast<int64_t>(instance_block<T>::size), nullptr, HOST_ARG_VARARGS);

    if constexpr (std::is_base_of_v<ui_operator_base, T>) {
        if (base.has_box()) {
            const auto [width, height] = default_box_size(static_cast<T*>(nullptr));
            setup_box_class(cls, base, width, height);
        }
    }

    // The default "notify" of box classes comes first, then one method per message.
    register_messages(cls, base);

    for (auto& [key, attribute] : base.attributes())
        if (attribute != nullptr) register_attribute(cls, key, *attribute);

    update_reference_page<T>(prototype, name, code_name);
    return cls;
}

// Registers T as a host class unless that has happened already in this process. Builds the
// prototype when none is passed. An exception from the prototype or the set-up is posted to the
// console and leaves the class unregistered, so a later call tries again. Main thread.
template <class T>
void wrap_class(const std::string& code_name, const std::string& source_path, void* /*host*/, T* prototype) {
    if (class_handle.load(std::memory_order_acquire) != nullptr) return;

    try {
        std::unique_ptr<registration_detail::made_prototype<T>> made;
        if (prototype == nullptr) {
            made = std::make_unique<registration_detail::made_prototype<T>>();
            prototype = &made->object();
        }
        object_base& base = *prototype;

        if (registration_detail::library_flag(*prototype) == 1) {
            // Inside a library the class is not ours to register. A host without an
            // application object has no library either.
            void* const application = sym_zelk.object();
            if (application != nullptr && host_object_attr_get_long(application, symbol{"islib"}) != 0) return;
        }

        host_class* const cls = create_class<T>(*prototype, code_name, source_path);

        host_class_add_method(cls, reinterpret_cast<host_method>(&dsp64_callback<T>), "dsp64", HOST_ARG_PRIVATE);
        host_class_dsp_init_box(cls);

        if (message_base* const setup = base.find_message("zelkclass_setup")) {
            atoms args{atom{static_cast<void*>(cls)}};
            setup->call(args, -1);
        }

        host_class_add_method(cls, reinterpret_cast<host_method>(&assist_callback), "assist", HOST_ARG_PRIVATE);
        if (!base.arguments().empty()) {
            host_class_add_method(cls, reinterpret_cast<host_method>(&registration_detail::box_arguments_marker),
                                  "boxarguments", HOST_ARG_PRIVATE);
        }
        host_class_register(registration_detail::nobox_flag(*prototype) == 1 ? sym_nobox : sym_box, cls);

        class_handle.store(cls, std::memory_order_release);
        class_registered.store(true, std::memory_order_release);
    } catch (const std::exception& e) {
        host_object_error(nullptr, e.what());
    } catch (...) {
        host_object_error(nullptr, "the class could not be registered");
    }
}

} // namespace quaddle::mirt
