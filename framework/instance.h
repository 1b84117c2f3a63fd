// instance.h -- the creation and free routines the host calls for every box of the class.
//
// The host allocates one block per instance: its header, then the user object T, constructed in
// place (instance_block.h). Creation turns a fresh block into a working, initialised object with
// audio, outlets and its saved attributes; a failure at any step leaves nothing behind and tells
// the host that creation failed.
//
// Threads: the host calls both routines on the main thread.
#pragma once

#include "framework/atom.h"
#include "framework/errors.h"
#include "framework/instance_block.h"
#include "framework/object_base.h"
#include "framework/outlet.h"
#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "framework/vector_operator.h"
#include "host/host.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>

namespace quaddle::mirt {

namespace instance_detail {

// A block whose creation failed and that is being handed back to the host: its free routine
// must not touch it, since no live object is left in it. Main thread only.
inline void* abandoned_block = nullptr;

// Hands back a block that holds no live object. The host frees instances through the class's
// free routine, which recognises the block and leaves it alone.
inline void abandon(void* block) {
    abandoned_block = block;
    host_object_free(block);
    abandoned_block = nullptr;
}

template <class T>
void construct(void* storage, const atoms& args) {
    if constexpr (std::is_constructible_v<T, const atoms&>)
        ::new (storage) T(args);
    else
        ::new (storage) T();
}

} // namespace instance_detail

template <class T>
void free_instance(void* object);

// The host's creation routine (host type 8): builds an instance from the text of its box. Returns
// the host object, or null (after posting the reason to the console) when creation failed.
// Main thread.
template <class T>
void* create_instance(host_symbol* name, int64_t argc, host_atom* argv) {
    const int16_t attribute_index = host_attr_args_offset(static_cast<int16_t>(argc), argv);

    void* const block = host_object_alloc(class_handle.load(std::memory_order_acquire));
    if (block == nullptr) {
        host_object_error(nullptr, "could not allocate a new object");
        return nullptr;
    }

    T* user = nullptr;
    bool audio_set_up = false;
    try {
        // The object base constructed next takes this host object and the validity mark.
        object_base::expect_host_object(block, valid_object_mark);
        {
            const atoms args = to_atoms(attribute_index, argv);
            instance_detail::construct<T>(instance_block<T>::storage(block), args);
            user = &instance_block<T>::object(block);
        }
        object_base& base = *user;
        base.set_initialized(true);
        base.set_creation_name(symbol{name});

        host_dsp_setup(block, static_cast<int32_t>(base.inlets().size()));
        audio_set_up = true;
        if (base.has_box())
            static_cast<host_box_record*>(block)->audio_flags |= 1;
        else
            static_cast<host_audio_record*>(block)->audio_flags |= 1;

        // The host appends each new outlet at the right, so creating them in declaration order
        // makes the outlet declared first the leftmost.
        for (outlet_base* const out : base.outlets()) out->create();

        if (base.has_box()) {
            if (void* const dictionary = host_object_dictionary_arg(argc, argv)) {
                host_attr_dictionary_process(block, dictionary);
                host_box_ready(block);
            }
        } else {
            host_object_attach_register(sym_box, block, block);
            host_attr_args_process(block, static_cast<int16_t>(argc), argv);
        }
        return block;
    } catch (const std::exception& e) {
        host_object_error(nullptr, e.what());
    } catch (...) {
        host_object_error(nullptr, "an object could not be created");
    }

    // Nothing of the failed object may stay behind: an unclaimed hand-over would be taken by
    // the next object built, an object that was built is torn down as the free routine would.
    object_base::expect_host_object(nullptr, 0);
    if (user != nullptr) {
        if (audio_set_up)
            release_audio<T>(block);
        else
            std::destroy_at(user);
    }
    instance_detail::abandon(block);
    return nullptr;
}

// The host's free routine: detaches the instance from the audio engine, then destroys the user
// object in place (user destructor body, members in reverse order, bases in reverse order). The
// host frees the block afterwards. Main thread.
template <class T>
void free_instance(void* object) {
    if (object == nullptr || object == instance_detail::abandoned_block) return;
    release_audio<T>(object);
}

} // namespace quaddle::mirt
