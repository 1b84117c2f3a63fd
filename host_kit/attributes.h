// attributes.h -- reading and writing attributes of instances through the host.
#pragma once

#include "host_kit/classes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host_kit {

// Who asks for a set: the host itself (inspector, saved state, embedding calls) or a user typing
// or sending it (messages, "@" box arguments). Users cannot set attributes marked
// HOST_ATTR_SET_OPAQUE_USER; nobody can set HOST_ATTR_SET_OPAQUE ones.
enum class set_origin { host, user };

// Sets an attribute through its setter (or the host's own accessor), then sends the
// "attr_modified" notification. Errors go to the console. Main thread.
bool set_attribute(void* object, const std::string& name, const host_atom* atoms, int32_t count, set_origin origin);
// The attribute's value through its getter; nullopt with a console error. Main thread.
std::optional<atom_list> get_attribute(void* object, const std::string& name);

// Values for the attributes whose storage the host reads itself (no custom getter): their theme
// colour, "default" or "defaultname", in class order. Plug-in code never initialises these, so
// the host applies them to every new instance. Main thread.
std::vector<std::pair<std::string, atom_list>> host_stored_defaults(host_class* cls);

// The embedding forms: a set by the host itself, and a get. Main thread.
bool attr_set(void* object, const std::string& name, const atom_list& values);
std::optional<atom_list> attr_get(void* object, const std::string& name);

// Drops what the host keeps per instance (time attribute values). Main thread.
void forget_instance_attributes(void* object);

// The "default" meta-attribute of a class attribute as text ("0. 0. 184 68"), or "" when the
// class has no such attribute or the attribute has no default. Main thread.
std::string class_attr_default_text(host_class* cls, const std::string& attribute);

} // namespace host_kit
