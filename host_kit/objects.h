// objects.h -- instances: allocation, creation from box text, and freeing.
#pragma once

#include "host/host.h"

#include <functional>
#include <string>

namespace host_kit {

// An instance creation in progress (innermost last). Main thread.
struct creation {
    host_class* cls = nullptr;
    void* object = nullptr;     // the block host_object_alloc made for it, once made
    void* dictionary = nullptr; // the dictionary made from the box text, or null
    bool defaults_applied = false;
};

// The creation that made `object`, while it is in progress; null otherwise. Main thread.
creation* creation_of(void* object);
// Applies the host-stored attribute defaults to an object being created, once. Main thread.
void apply_creation_defaults(void* object);

// Releases an instance whose creation failed without running its class's free routine (there is
// no constructed object to free). Main thread.
void discard_instance(void* object);

// Creates an instance from box text ("norv.scope~ @mode trigger @samples 512"), finding its
// class through the class driver. Box objects get their box and a patching view. null, with
// console errors, on failure. Main thread.
void* create_object(const std::string& box_text);
// host_object_free from the host's side, refused off the main thread. Main thread.
void free_object(void* object);

// The application object, bound to "zelk". Main thread.
void* application_object();

// Runs `hook` once when `object` is freed through host_object_free: after its class's free
// routine, before the block is released. Hooks of one object run in the order added. Use it
// to drop per-box state the framework may have forgotten to release with host_box_free; the
// hook must be harmless when that state is already gone. Main thread.
void on_object_free(void* object, std::function<void()> hook);

} // namespace host_kit
