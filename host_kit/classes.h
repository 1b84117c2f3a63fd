// classes.h -- class records, their methods and attributes, as the runtime keeps them.
#pragma once

#include "host_kit/atom_list.h"

#include <optional>
#include <string>
#include <vector>

namespace host_kit {

struct method_entry {
    std::string name;
    host_method fn = nullptr;
    int32_t arg_type = 0;
};

struct meta_value {
    std::string name;
    host_symbol* type = nullptr;
    int64_t flags = 0;
    atom_list value;
    std::string text; // the value as given (parse) or as the host writes it (format, atoms)
};

// An attribute object. It is a host object itself (header first), so plug-ins can ask it for
// "getname", "gettype" and "setmethod". Owned by the class it was added to (or, until then, by
// whoever made it); never freed while its class exists.
struct attribute_record {
    host_object ob;
    host_symbol* name = nullptr;
    host_symbol* type = nullptr;
    int64_t flags = 0;
    host_method get = nullptr; // custom accessor; null: the host's own, at `offset`
    host_method set = nullptr;
    int64_t offset = 0; // byte offset of the value (the first element) in the instance
    bool is_array = false;
    int64_t max_count = 1;
    int64_t count_offset = 0;     // byte offset of an int64 element count; 0: always max_count
    bool is_time = false;         // value kept by the host per instance, not in the block
    std::vector<meta_value> meta; // in the order added; a re-added name keeps its place
    host_class* owner = nullptr;
};

// The host-side state of a class (host_class::host_private). Guarded by registry_mutex().
struct class_state {
    host_create_routine create = nullptr;
    host_free_routine free_routine = nullptr;
    int64_t size = 0;
    int32_t arg_type = 0;
    std::vector<method_entry> methods;         // in the order added
    std::vector<attribute_record*> attributes; // in the order added
    std::vector<attribute_record*> replaced;   // displaced by a later one of the same name; kept alive
    std::string name_space;                    // "box", "nobox" or "" while unregistered
    int64_t box_flags = -1;
    bool audio_box = false;
    std::vector<std::pair<std::string, host_symbol*>> default_colors; // attribute, theme role
};

// The state of a live class record, or null. Caller holds registry_mutex().
class_state* class_state_locked(host_class* cls);
// A method of a class by name. Any thread.
std::optional<method_entry> find_method(host_class* cls, const std::string& name);
// The class of a live host object (instances, attributes, clocks, ...); null otherwise. Any thread.
host_class* class_of(void* object);
// A registered class in a namespace ("box" or "nobox"), or null. Any thread.
host_class* registered_class(const std::string& name_space, const std::string& name);
// The display name of a class ("" for null). Any thread.
std::string class_name_text(host_class* cls);

// Classes of the host's own objects, made on first use. Any thread.
host_class* internal_class(const char* name);

// Attribute records of a class; caller holds registry_mutex().
attribute_record* find_attribute_locked(host_class* cls, const std::string& name);
// Same, locking. Any thread.
attribute_record* find_attribute(host_class* cls, const std::string& name);

// Records the flags a class was prepared with as a box class (describe_class().box_flags).
// Main thread.
void set_class_box_flags(host_class* cls, int64_t flags);
// The flags recorded by set_class_box_flags, or -1 when the class is not a box class.
// Any thread.
int64_t class_box_flags(host_class* cls);

} // namespace host_kit
