// creation.cpp -- making an instance from box text, and the attribute settings that come with it.
//
// "norv.scope~ 3 @interval 40 @mode trigger": the class name, the object's own arguments, then
// "@name values..." settings. A box class gets its settings in a dictionary, passed as one object
// atom after its own arguments (and bound to "#D" while it is created); other classes get the
// settings as atoms and apply them with host_attr_args_process. Either way, the attributes whose
// storage the host reads itself get their defaults first, so a setting always wins.
#include "host_kit/atom_text.h"
#include "host_kit/attributes.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/dictionaries.h"
#include "host_kit/drivers.h"
#include "host_kit/objects.h"
#include "host_kit/registry.h"

#include <cstring>
#include <new>
#include <vector>

namespace host_kit {

std::vector<creation>& creations() {
    static auto* c = new std::vector<creation>;
    return *c;
}

namespace {

bool is_setting_name(const host_atom& a) {
    return a.kind == HOST_ATOM_SYMBOL && a.value.s != nullptr && a.value.s->name[0] == '@' &&
           a.value.s->name[1] != '\0';
}

bool is_dictionary_atom(const host_atom& a) {
    return a.kind == HOST_ATOM_OBJECT && is_live(a.value.o, object_kind::dictionary);
}

struct setting {
    std::string name;
    atom_list values;
};

// The "@name values..." settings from `first` on; a name without values is reported and skipped.
std::vector<setting> settings_of(void* object, int64_t argc, const host_atom* argv, int64_t first) {
    std::vector<setting> out;
    int64_t i = first;
    while (i < argc) {
        if (!is_setting_name(argv[i])) { // a dictionary, or stray atoms
            ++i;
            continue;
        }
        setting s{argv[i].value.s->name + 1, {}};
        for (++i; i < argc && !is_setting_name(argv[i]) && !is_dictionary_atom(argv[i]); ++i)
            s.values.push_back(argv[i]);
        if (s.values.empty())
            console_error(object, "@" + s.name + " needs a value");
        else
            out.push_back(std::move(s));
    }
    return out;
}

int64_t first_setting(int64_t argc, const host_atom* argv) {
    if (argc <= 0 || argv == nullptr) return 0;
    for (int64_t i = 0; i < argc; ++i)
        if (is_setting_name(argv[i]) || is_dictionary_atom(argv[i])) return i;
    return argc;
}

} // namespace

creation* creation_of(void* object) {
    if (object == nullptr) return nullptr;
    for (creation& c : creations())
        if (c.object == object) return &c;
    return nullptr;
}

void apply_creation_defaults(void* object) {
    creation* c = creation_of(object);
    if (c == nullptr || c->defaults_applied) return;
    c->defaults_applied = true;
    for (auto& [name, values] : host_stored_defaults(c->cls))
        set_attribute(object, name, values.data(), static_cast<int32_t>(values.size()), set_origin::host);
}

} // namespace host_kit

using namespace host_kit;

namespace {
host_err process_setting_atoms(void* object, int16_t argc, const host_atom* argv);
host_err process_setting_dictionary(void* object, void* dictionary);
} // namespace

extern "C" {

// A dictionary among the arguments carries settings too, so it also starts them.
int16_t host_attr_args_offset(int16_t argc, const host_atom* argv) {
    return static_cast<int16_t>(first_setting(argc, argv));
}

host_err host_attr_args_process(void* object, int16_t argc, const host_atom* argv) {
    try {
        return process_setting_atoms(object, argc, argv);
    } catch (const std::bad_alloc&) {
        console_error(object, "host_attr_args_process: out of memory");
        return 1;
    }
}

host_err host_attr_dictionary_process(void* object, void* dictionary) {
    try {
        return process_setting_dictionary(object, dictionary);
    } catch (const std::bad_alloc&) {
        console_error(object, "host_attr_dictionary_process: out of memory");
        return 1;
    }
}

} // extern "C"

namespace {

host_err process_setting_atoms(void* object, int16_t argc, const host_atom* argv) {
    if (!is_live(object, object_kind::instance)) {
        console_error(nullptr, "host_attr_args_process: not a live object");
        return 1;
    }
    apply_creation_defaults(object);
    if (argc <= 0 || argv == nullptr) return 0;
    host_err err = 0;
    for (const setting& s : settings_of(object, argc, argv, first_setting(argc, argv)))
        if (!set_attribute(object, s.name, s.values.data(), static_cast<int32_t>(s.values.size()), set_origin::user))
            err = 1;
    return err;
}

// Keys that name no attribute are left alone (a saved box holds more than attributes), except in
// the dictionary made from box text, where each one is something the user typed.
host_err process_setting_dictionary(void* object, void* dictionary) {
    dictionary_entries entries;
    if (!is_live(object, object_kind::instance) || !read_dictionary(dictionary, entries)) {
        console_error(nullptr, "host_attr_dictionary_process: needs a live object and a live dictionary");
        return 1;
    }
    apply_creation_defaults(object);
    creation* c = creation_of(object);
    bool typed = c != nullptr && c->dictionary == dictionary;
    host_class* cls = class_of(object);
    host_err err = 0;
    for (auto& [key, values] : entries) {
        if (!typed && find_attribute(cls, key) == nullptr) continue;
        if (!set_attribute(object, key, values.data(), static_cast<int32_t>(values.size()),
                           typed ? set_origin::user : set_origin::host))
            err = 1;
    }
    return err;
}

} // namespace

extern "C" void* host_object_dictionary_arg(int64_t argc, const host_atom* argv) {
    if (argc <= 0 || argv == nullptr) return nullptr;
    for (int64_t i = 0; i < argc; ++i)
        if (is_dictionary_atom(argv[i])) return argv[i].value.o;
    return nullptr;
}

namespace host_kit {

namespace {

// What a creation under way holds until it hands it over: undone on every way out, an
// exception (out of memory) included, so that a failed creation leaves nothing behind.
struct creation_in_progress {
    void* dictionary = nullptr;     // released unless the object took it
    bool pushed = false;            // an entry on creations()
    host_symbol* binding = nullptr; // "#D", while bound to the dictionary
    void* previous_binding = nullptr;
    void* object = nullptr; // freed unless handed to the caller

    creation_in_progress() = default;
    creation_in_progress(const creation_in_progress&) = delete;
    creation_in_progress& operator=(const creation_in_progress&) = delete;
    ~creation_in_progress() {
        if (binding != nullptr) binding->thing = previous_binding;
        if (pushed) creations().pop_back();
        if (object != nullptr) host_object_free(object);
        if (dictionary != nullptr) release_dictionary(dictionary);
    }
};

void* create_from_text(const std::string& box_text, creation_in_progress& undo);

} // namespace

void* create_object(const std::string& box_text) {
    if (!main_thread_or_error("create_object")) return nullptr;
    try {
        creation_in_progress undo;
        return create_from_text(box_text, undo);
    } catch (const std::bad_alloc&) {
        console_error(nullptr, "create_object: out of memory");
        return nullptr;
    }
}

namespace {

void* create_from_text(const std::string& box_text, creation_in_progress& undo) {
    parsed_text parsed = parse_text(box_text);
    if (!parsed.error.empty()) {
        console_error(nullptr, "create_object: " + parsed.error);
        return nullptr;
    }
    if (parsed.atoms.empty() || parsed.atoms[0].kind != HOST_ATOM_SYMBOL) {
        console_error(nullptr, "create_object: a box starts with a class name, not \"" + box_text + "\"");
        return nullptr;
    }
    std::string name = parsed.atoms[0].value.s->name;
    host_class* cls = driver::classes().find_class(name);
    if (cls == nullptr) return nullptr;
    if (registered_class("box", name) != cls) {
        console_error(nullptr, name + ": not a class that can be made in a box");
        return nullptr;
    }
    host_create_routine create = nullptr;
    {
        std::lock_guard lock(registry_mutex());
        if (class_state* st = class_state_locked(cls)) create = st->create;
    }
    if (create == nullptr) {
        console_error(nullptr, name + ": the class has no creation routine");
        return nullptr;
    }

    atom_list args(parsed.atoms.begin() + 1, parsed.atoms.end());
    creation made;
    made.cls = cls;
    if (class_box_flags(cls) >= 0) {
        int64_t first = first_setting(static_cast<int64_t>(args.size()), args.data());
        made.dictionary = host_dictionary_new();
        if (made.dictionary == nullptr) throw std::bad_alloc();
        undo.dictionary = made.dictionary;
        for (setting& s : settings_of(nullptr, static_cast<int64_t>(args.size()), args.data(), first))
            dictionary_set(made.dictionary, s.name, s.values);
        args.resize(static_cast<size_t>(first));
        args.push_back(object_atom(made.dictionary));
    }
    if (args.size() > INT16_MAX) {
        console_error(nullptr, name + ": too many arguments");
        return nullptr;
    }

    host_symbol* creating_from = host_symbol_intern("#D");
    if (creating_from == nullptr) throw std::bad_alloc();
    creations().push_back(made);
    undo.pushed = true;
    if (made.dictionary != nullptr) {
        undo.binding = creating_from;
        undo.previous_binding = creating_from->thing;
        creating_from->thing = made.dictionary;
    }
    void* object = nullptr;
    try {
        object =
            create(parsed.atoms[0].value.s, static_cast<int64_t>(args.size()), args.empty() ? nullptr : args.data());
    } catch (...) {
        console_error(nullptr, name + ": its creation routine raised an exception");
        object = nullptr;
    }
    made = creations().back();
    creations().pop_back();
    undo.pushed = false;
    if (undo.binding != nullptr) {
        creating_from->thing = undo.previous_binding;
        undo.binding = nullptr;
    }

    if (object == nullptr || !is_live(object, object_kind::instance) || class_of(object) != cls) {
        console_error(nullptr, object == nullptr ? name + ": could not create the object"
                                                 : name + ": its creation routine returned no instance of it");
        // A block the routine made and left behind belongs to no object: release it unconstructed.
        if (made.object != nullptr && made.object != object) discard_instance(made.object);
        return nullptr;
    }
    undo.object = object; // from here on, a failure frees it
    if (!made.defaults_applied) {
        creations().push_back(made);
        undo.pushed = true;
        creations().back().object = object;
        apply_creation_defaults(object);
        creations().pop_back();
        undo.pushed = false;
    }
    // The object may keep the dictionary it was made from as its own: it lives as long as the object.
    if (made.dictionary != nullptr) {
        void* dictionary = made.dictionary;
        on_object_free(object, [dictionary] { release_dictionary(dictionary); });
        undo.dictionary = nullptr;
    }
    undo.object = nullptr;
    end_creation(object);
    return object;
}

} // namespace

} // namespace host_kit
