// notifications.h -- notifications between objects, and the names objects are registered under.
#pragma once

#include "host/host.h"

namespace host_kit {

// "attr_modified" for one attribute object of `object`: to the object's own "notify" method,
// then to every other object attached to it. Main thread.
void notify_attribute_modified(void* object, void* attribute);

// The same, by attribute name: for box attributes changed by the host itself (a resize changes
// "patching_rect"). Main thread.
void notify_attr_modified(void* object, host_symbol* attribute_name);

// Calls `receiver`'s "notify" method, when it has one. Any thread.
host_err call_notify(void* receiver, host_symbol* sender_name, host_symbol* message, void* sender, void* data);

// Registers the object under a generated name in name_space unless it has a name already;
// returns its name. Any thread.
host_symbol* ensure_registered(void* object, host_symbol* name_space);

// Drops the object's name, its listeners, and its attachment to other objects. Main thread.
void forget_notifications(void* object);

} // namespace host_kit
