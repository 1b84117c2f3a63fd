// host_api_test_classes.h -- test classes written straight against host/host.h, the way a plain C plug-in would
// be, plus what they record. Main thread.
#pragma once

#include "host/host.h"
#include "zelk/runtime/zelk.h"

#include <cstddef>
#include <string>
#include <vector>

namespace probe {

// Instance memory shared by the two classes that add_members() fills. The header must stay first,
// because the host's object pointer is cast straight to record*. Attributes find their fields
// through offsetof, so a field's C type has to agree with the type name given there: int64_t for
// "long", double for "float64", host_symbol* for "symbol".
struct record {
    host_instance_header header;
    int64_t number;
    double real;
    host_symbol* word;
    double color[4];
    // How many entries of values are in use, at most 8; its offset is handed to the "values"
    // attribute along with that of the array.
    int64_t values_count;
    double values[8];
    int64_t locked;
    int64_t hidden;
    int64_t custom;
    int64_t picky;
};

struct notification {
    void* receiver;
    host_symbol* sender_name;
    host_symbol* message;
    void* sender;
    void* data;
};

// Everything the probes saw since the last reset().
struct seen {
    std::vector<std::string> calls;          // method calls, as "selector args"
    std::vector<notification> notifications; // "notify" calls
    zelk::atom_list creation_args;           // the last creation's own arguments
    void* creation_dictionary = nullptr;     // the dictionary found among them
    void* bound_to_d = nullptr;              // what "#D" was bound to during that creation
    std::vector<void*> freed;                // objects whose free routine ran
};

// The static sits in an inline function, so every source file that includes this header shares one
// record.
inline seen& saw() {
    static seen s;
    return s;
}

// Drops the recorded pointers without freeing what they point to.
inline void reset() { saw() = seen{}; }

inline std::string text(const zelk::atom_list& atoms) { return zelk::atoms_to_string(atoms); }

// With no arguments the selector stands alone, without a trailing space, so expected strings in
// tests must not have one.
inline std::string call_text(const std::string& selector, int32_t argc, const host_atom* argv) {
    std::string s = selector;
    if (argc > 0) s += " " + text(zelk::atom_list(argv, argv + argc));
    return s;
}

// ----- methods, one per argument-type code
inline void on_bang(void*) { saw().calls.push_back("bang"); }
inline void on_int(void*, int64_t v) { saw().calls.push_back("int " + std::to_string(v)); }
// Goes through the atom text because std::to_string would pad to six decimals, turning 0.5 into
// "0.500000".
inline void on_float(void*, double v) { saw().calls.push_back("float " + text({zelk::float_atom(v)})); }
inline void on_set(void*, host_symbol* s) { saw().calls.push_back(std::string("set ") + s->name); }
inline void on_varargs(void*, host_symbol* sel, int32_t argc, host_atom* argv) {
    saw().calls.push_back(call_text(sel->name, argc, argv));
}
// The prefix tells a message that fell through to the catch-all from one with a method of its own:
// an unmatched "foo" is logged as "anything foo".
inline void on_anything(void*, host_symbol* sel, int32_t argc, host_atom* argv) {
    saw().calls.push_back("anything " + call_text(sel->name, argc, argv));
}
// Logs like on_varargs, then answers 42 through the caller's result atom.
inline void on_query(void*, host_symbol* sel, int32_t argc, host_atom* argv, host_atom* result) {
    saw().calls.push_back(call_text(sel->name, argc, argv));
    host_atom_set_long(result, 42);
}
inline void on_inlet(void* object) {
    saw().calls.push_back("inlet " + std::to_string(host_proxy_inlet_number(object)));
}
inline void on_secret(void*) { saw().calls.push_back("secret"); }
// Keeps the raw pointers as they came; the sender may be gone by the time a test looks, so compare
// them rather than follow them.
inline host_err on_notify(void* object, host_symbol* sender_name, host_symbol* message, void* sender, void* data) {
    saw().notifications.push_back({object, sender_name, message, sender, data});
    return 0;
}

// ----- custom accessors: "custom" stores twice what it is given; "picky" refuses negatives
inline host_err custom_get(void* object, void*, int32_t* count, host_atom** atoms) {
    // A caller's buffer is reused only if it holds exactly one atom. With a count of 3, say, the
    // old array is freed, a single atom is allocated and the count becomes 1. Both go through the
    // host's memory functions, so the array can change hands between host and getter.
    if (*count != 1 || *atoms == nullptr) {
        if (*atoms != nullptr) host_mem_free(*atoms);
        *atoms = static_cast<host_atom*>(host_mem_alloc(sizeof(host_atom)));
        *count = 1;
    }
    host_atom_set_long(*atoms, static_cast<record*>(object)->custom);
    return 0;
}
inline host_err custom_set(void* object, void*, int32_t count, host_atom* atoms) {
    if (count < 1) return 1;
    // Setting 21 stores 42, and custom_get reports 42, so writing back a value that was read
    // doubles it again.
    static_cast<record*>(object)->custom = 2 * host_atom_get_long(atoms);
    return 0;
}
inline host_err picky_set(void* object, void*, int32_t count, host_atom* atoms) {
    // The count is tested first so that no atom is read from an empty list. A refused value such
    // as -1 returns 1 and leaves the field as it was; 0 is accepted.
    if (count < 1 || host_atom_get_long(atoms) < 0) return 1;
    static_cast<record*>(object)->picky = host_atom_get_long(atoms);
    return 0;
}

// The cast drops the signature, so the compiler cannot check it: the argument code passed next to
// it must describe the function's real parameters.
template <class F>
host_method as_method(F* f) {
    return reinterpret_cast<host_method>(f);
}

inline host_symbol* s(const char* t) { return host_symbol_intern(t); }

// Both callers run this before registering the class. The offsets are those of record, so the
// class must have been made with sizeof(record).
inline void add_members(host_class* cls) {
    host_class_add_method(cls, as_method(&on_bang), "bang", HOST_ARG_NONE);
    host_class_add_method(cls, as_method(&on_int), "int", HOST_ARG_LONG);
    host_class_add_method(cls, as_method(&on_float), "float", HOST_ARG_FLOAT);
    host_class_add_method(cls, as_method(&on_set), "set", HOST_ARG_SYMBOL);
    host_class_add_method(cls, as_method(&on_varargs), "list", HOST_ARG_VARARGS);
    host_class_add_method(cls, as_method(&on_anything), "anything", HOST_ARG_VARARGS);
    host_class_add_method(cls, as_method(&on_query), "query", HOST_ARG_VARARGS_RESULT);
    host_class_add_method(cls, as_method(&on_inlet), "inlet", HOST_ARG_NONE);
    host_class_add_method(cls, as_method(&on_secret), "secret", HOST_ARG_PRIVATE);
    host_class_add_method(cls, as_method(&on_notify), "notify", HOST_ARG_PRIVATE);

    host_class_add_attribute(cls,
                             host_attr_offset_new("number", s("long"), 0, nullptr, nullptr, offsetof(record, number)));
    host_class_add_attribute(cls,
                             host_attr_offset_new("real", s("float64"), 0, nullptr, nullptr, offsetof(record, real)));
    host_class_add_attribute(cls,
                             host_attr_offset_new("word", s("symbol"), 0, nullptr, nullptr, offsetof(record, word)));
    host_class_add_attribute(
        cls, host_attr_offset_array_new("color", s("float64"), 4, 0, nullptr, nullptr, 0, offsetof(record, color)));
    // The attribute has to be in the class already, as it is fetched back by name to have its
    // setter replaced through its own "setmethod" method.
    void* color = host_class_attr_get(cls, s("color"));
    auto setmethod =
        reinterpret_cast<host_err (*)(void*, host_symbol*, host_method)>(host_object_get_method(color, s("setmethod")));
    setmethod(color, s("set"), as_method(&host_attr_set_rgba));
    host_class_attr_add_meta_parse(cls, "color", "style", s("symbol"), 0, "rgba");
    host_class_register_default_color(cls, s("color"), host_theme_default_color_symbol(39));
    // Unlike "color", which passes 0 for the count offset, this one names a count field, so each
    // instance keeps its own length.
    host_class_add_attribute(cls, host_attr_offset_array_new("values", s("float64"), 8, 0, nullptr, nullptr,
                                                             offsetof(record, values_count), offsetof(record, values)));
    // Carries both opaque flags while "hidden" below carries just the user one, which lets a test
    // tell the two apart.
    host_class_add_attribute(
        cls, host_attr_offset_new("locked", s("long"), HOST_ATTR_SET_OPAQUE | HOST_ATTR_SET_OPAQUE_USER, nullptr,
                                  nullptr, offsetof(record, locked)));
    host_class_add_attribute(cls, host_attr_offset_new("hidden", s("long"), HOST_ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                                       offsetof(record, hidden)));
    // The offset is 0 because both accessors reach the field themselves through record.
    host_class_add_attribute(
        cls, host_attr_offset_new("custom", s("long"), 0, as_method(&custom_get), as_method(&custom_set), 0));
    // Only the setter is replaced; reading goes by the offset, which must therefore name the field
    // picky_set writes.
    host_class_add_attribute(
        cls, host_attr_offset_new("picky", s("long"), 0, nullptr, as_method(&picky_set), offsetof(record, picky)));
    host_class_add_time_attribute(cls, "wait", "Wait Time", 0);
}

// Records the address alone, to be compared and not followed.
inline void free_probe(void* object) { saw().freed.push_back(object); }

// Filled while nobox_class() is still building its static, so new_nobox can get at the class
// without entering that initialiser again.
inline host_class*& nobox_class_slot() {
    static host_class* c = nullptr;
    return c;
}
inline host_class*& box_class_slot() {
    static host_class* c = nullptr;
    return c;
}

// A class without a box: "@" settings arrive as atoms.
inline void* new_nobox(host_symbol*, int64_t argc, host_atom* argv) {
    // Index of the first "@" word: for "1 2 @number 5" it is 2, and creation_args becomes "1 2".
    int16_t first = host_attr_args_offset(static_cast<int16_t>(argc), argv);
    saw().creation_args.assign(argv, argv + first);
    void* object = host_object_alloc(nobox_class_slot());
    // The probe is both parties to this attachment, which is in place before the settings below
    // are applied.
    host_object_attach_register(s("box"), object, object);
    host_attr_args_process(object, static_cast<int16_t>(argc), argv);
    return object;
}

// A box class: "@" settings arrive in the dictionary the box is made from.
inline void* new_box(host_symbol*, int64_t argc, host_atom* argv) {
    int16_t first = host_attr_args_offset(static_cast<int16_t>(argc), argv);
    saw().creation_args.assign(argv, argv + first);
    // Read during the call because the binding may be different once creation is over.
    saw().bound_to_d = s("#D")->thing;
    void* object = host_object_alloc(box_class_slot());
    void* dictionary = host_object_dictionary_arg(argc, argv);
    saw().creation_dictionary = dictionary;
    // Without a dictionary the object is still returned, with no settings applied.
    if (dictionary != nullptr) host_attr_dictionary_process(object, dictionary);
    return object;
}

// "zelktest.probe": every kind of method and attribute, no box.
inline host_class* nobox_class() {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.probe", &new_nobox, &free_probe, sizeof(record), nullptr, HOST_ARG_VARARGS);
        // Must precede registration, after which the host may call new_nobox, which reads the
        // slot.
        nobox_class_slot() = c;
        add_members(c);
        host_class_register(s("box"), c);
        return c;
    }();
    return cls;
}

// "zelktest.boxprobe": the same members in a box class.
inline host_class* box_class() {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.boxprobe", &new_box, &free_probe, sizeof(record), nullptr, HOST_ARG_VARARGS);
        box_class_slot() = c;
        // Comes before the members and the registration, as the class has to be a box class by
        // then.
        host_class_box_init(c, 0);
        add_members(c);
        host_class_register(s("box"), c);
        return c;
    }();
    return cls;
}

// Declared ahead because plain_class() takes its address while its body calls plain_class().
inline void* new_plain(host_symbol*, int64_t, host_atom*);

// "zelktest.plain": a bang method and nothing else.
inline host_class* plain_class() {
    static host_class* cls = [] {
        // There is no free routine, so these objects do not show up in seen::freed. The bare
        // header is enough memory because on_bang ignores its object.
        host_class* c = host_class_new("zelktest.plain", &new_plain, nullptr, sizeof(host_instance_header), nullptr,
                                       HOST_ARG_VARARGS);
        host_class_add_method(c, as_method(&on_bang), "bang", HOST_ARG_NONE);
        host_class_register(s("box"), c);
        return c;
    }();
    return cls;
}

// Uses no slot, so it must not run while plain_class() is still initialising its static.
inline void* new_plain(host_symbol*, int64_t, host_atom*) { return host_object_alloc(plain_class()); }

// Makes sure the classes exist, so that create_object finds them.
inline void register_all() {
    // Repeated calls change nothing, since each class is built once and kept in a static.
    nobox_class();
    box_class();
    plain_class();
}

// Unchecked: valid for the two classes sized as record, not for "zelktest.plain", whose instances
// are just a header.
inline record* as_record(void* object) { return static_cast<record*>(object); }

// Whether some console error line contains `part`.
inline bool console_has_error(const std::string& part) {
    // An empty part matches the first error line; lines of other levels are skipped.
    for (const auto& line : zelk::console_lines())
        if (line.level == zelk::console_level::error && line.text.find(part) != std::string::npos) return true;
    return false;
}

inline size_t console_error_count() {
    size_t n = 0;
    for (const auto& line : zelk::console_lines())
        if (line.level == zelk::console_level::error) ++n;
    return n;
}

} // namespace probe
