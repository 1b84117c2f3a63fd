// runtime_internal.h -- what the box and drawing side of libzelk_runtime needs from the rest of
// the runtime. Not installed, not seen by plug-ins; the declarations here are stable.
#ifndef ZELK_RUNTIME_RUNTIME_INTERNAL_H
#define ZELK_RUNTIME_RUNTIME_INTERNAL_H

#include "host/host.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zelk::detail {

// Records the flags a class was prepared with as a box class (describe_class().box_flags).
// Main thread.
void set_class_box_flags(host_class* cls, int64_t flags);
// The flags recorded by set_class_box_flags, or -1 when the class is not a box class.
// Any thread.
int64_t class_box_flags(host_class* cls);

// True while `object` is an instance made by host_object_alloc that has not been freed yet.
// Any thread (the answer may be stale by the time another thread frees the object).
bool object_alive(void* object);

// Runs `hook` once when `object` is freed through host_object_free: after its class's free
// routine, before the block is released. Hooks of one object run in the order added. Use it
// to drop per-box state the framework may have forgotten to release with host_box_free; the
// hook must be harmless when that state is already gone. Main thread.
void on_object_free(void* object, std::function<void()> hook);

// The "default" meta-attribute of a class attribute as text ("0. 0. 184 68"), or "" when the
// class has no such attribute or the attribute has no default. Main thread.
std::string class_attr_default_text(host_class* cls, const std::string& attribute);

// Sends `object` the "attr_modified" notification for one of its attributes, as the host does
// after every set it makes (sender: the object, data: the attribute object). For box
// attributes changed by the host itself (a resize changes "patching_rect"). Main thread.
void notify_attr_modified(void* object, host_symbol* attribute_name);

// Queues `work` to run on the main thread, in order with queue runs and deferred calls (in
// virtual time: step 3 of advance / run_pending). When `owner` is not null and is freed
// before the run, the run is dropped. Any thread; allocates, so never from the audio thread.
void run_on_main(void* owner, std::function<void()> work);

// The name an object is registered under in its namespace (sender name of its
// notifications); the empty symbol when it has none. Main thread.
host_symbol* object_registered_name(void* object);

} // namespace zelk::detail

#endif // ZELK_RUNTIME_RUNTIME_INTERNAL_H
