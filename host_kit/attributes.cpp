// attributes.cpp -- attribute objects, meta-attributes, and the host's own accessors.
#include "host_kit/attributes.h"

#include "host_kit/atom_text.h"
#include "host_kit/console.h"
#include "host_kit/notifications.h"
#include "host_kit/registry.h"
#include "host_kit/theme.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace host_kit {

namespace {

// Manages the attributes of host classes: it creates attribute records, attaches them to classes,
// stores their meta-attributes, and reads or writes their values in live instances. A set passes
// through set_attribute, which checks flags, runs the attribute's own setter or default_set, then
// sends the modified notification; get_attribute takes the matching path for reads. The default
// accessors copy cells at the record's offset in the instance block, except that time values live
// in a map here. Class tables, meta lists and that map change under registry_mutex(). An attribute
// must join a class before it can take meta-attributes, a style or a default colour.
static_assert(std::is_standard_layout_v<attribute_record>, "the header must start the record");

// ---------------------------------------------------------------------------------------------
// Values in the instance block

enum class cell { i64, i32, u8, f32, f64, symbol, atom, object };

struct value_layout {
    cell kind;
    size_t size;
};

// Maps a type name to its storage kind and its width in bytes. The width is also the step between
// array elements. An unknown name gives nullopt, which find_storage turns into an error.
std::optional<value_layout> layout_of(const host_symbol* type) {
    if (type == nullptr) return std::nullopt;
    static const std::map<std::string, value_layout> table = {
        {"long", {cell::i64, 8}},    {"int32", {cell::i32, 4}},     {"char", {cell::u8, 1}},
        {"float32", {cell::f32, 4}}, {"float64", {cell::f64, 8}},   {"symbol", {cell::symbol, 8}},
        {"atom", {cell::atom, 16}},  {"object", {cell::object, 8}}, {"pointer", {cell::object, 8}},
    };
    auto it = table.find(type->name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Where an attribute's storage may lie in an instance: behind the header the host owns, inside
// the block.
struct block_view {
    unsigned char* base = nullptr;
    // Counted in bytes from base, with the reserved header included.
    int64_t size = 0;
    int64_t reserved = 0; // bytes at the start that belong to the host
};

// Fills view from the registry's record of the instance and its class, or sets problem and returns
// false. It takes registry_mutex() itself.
bool view_block(void* object, block_view& view, std::string& problem) {
    std::lock_guard lock(registry_mutex());
    object_entry* e = find_entry_locked(object, object_kind::instance);
    // The cast happens only after the registry has recognised the pointer as an instance, so an
    // unknown pointer is not dereferenced.
    class_state* st = e != nullptr ? class_state_locked(static_cast<host_object*>(object)->cls) : nullptr;
    if (st == nullptr) {
        problem = "not an object with attribute storage";
        return false;
    }
    view.base = static_cast<unsigned char*>(object);
    view.size = st->size;
    // A class too small to hold a host_instance_header has only its host_object part reserved.
    view.reserved = st->size >= static_cast<int64_t>(sizeof(host_instance_header))
                        ? static_cast<int64_t>(sizeof(host_instance_header))
                        : static_cast<int64_t>(sizeof(host_object));
    return true;
}

// The last test subtracts instead of adding offset and bytes, so a huge offset cannot overflow the
// sum. In a 64-byte block, offset 56 leaves room for 8 bytes but not for 16. It relies on offset
// <= size having been tested first.
bool region_ok(const block_view& v, int64_t offset, int64_t bytes) {
    return offset >= v.reserved && bytes >= 0 && offset <= v.size && bytes <= v.size - offset;
}

// Every multi-byte value is copied with memcpy because the offset comes from the plug-in and need
// not be aligned for the type. All integer kinds come back as long atoms and both float kinds as
// float atoms.
host_atom read_cell(const unsigned char* p, cell kind) {
    host_atom a{};
    switch (kind) {
    case cell::i64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        host_atom_set_long(&a, v);
        break;
    }
    case cell::i32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        host_atom_set_long(&a, v);
        break;
    }
    case cell::u8:
        host_atom_set_long(&a, *p);
        break;
    case cell::f32: {
        float v;
        std::memcpy(&v, p, 4);
        host_atom_set_float(&a, v);
        break;
    }
    case cell::f64: {
        double v;
        std::memcpy(&v, p, 8);
        host_atom_set_float(&a, v);
        break;
    }
    case cell::symbol: {
        host_symbol* s;
        std::memcpy(&s, p, 8);
        // A symbol field still zero in the instance reads as the empty symbol instead of a null
        // one.
        host_atom_set_symbol(&a, s != nullptr ? s : host_symbol_intern(""));
        break;
    }
    case cell::atom:
        // The cell holds a whole atom, so its stored kind is returned along with its value.
        std::memcpy(&a, p, 16);
        break;
    case cell::object: {
        void* o;
        std::memcpy(&o, p, 8);
        host_atom_set_object(&a, o);
        break;
    }
    }
    return a;
}

bool is_number(const host_atom& a) { return a.kind == HOST_ATOM_LONG || a.kind == HOST_ATOM_FLOAT; }

// Checks before writing, so that a bad value leaves the storage as it was.
bool cell_accepts(cell kind, const host_atom& a) {
    switch (kind) {
    case cell::symbol:
        return a.kind == HOST_ATOM_SYMBOL;
    case cell::object:
        return a.kind == HOST_ATOM_OBJECT;
    case cell::atom:
        return true;
    // The remaining kinds are numeric and take longs and floats alike; write_cell does the
    // conversion.
    default:
        return is_number(a);
    }
}

// Expects cell_accepts to have passed for the same kind and atom: the symbol and object branches
// read the union directly without looking at a.kind.
void write_cell(unsigned char* p, cell kind, const host_atom& a) {
    switch (kind) {
    case cell::i64: {
        int64_t v = host_atom_get_long(&a);
        std::memcpy(p, &v, 8);
        break;
    }
    case cell::i32: {
        int64_t w = host_atom_get_long(&a);
        // Values saturate instead of wrapping: 3000000000 is stored as 2147483647.
        int32_t v = static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : (w < INT32_MIN ? INT32_MIN : w));
        std::memcpy(p, &v, 4);
        break;
    }
    case cell::u8: {
        // Clamped to one unsigned byte, so 300 is stored as 255 and -5 as 0.
        int64_t w = host_atom_get_long(&a);
        *p = static_cast<unsigned char>(w < 0 ? 0 : (w > 255 ? 255 : w));
        break;
    }
    case cell::f32: {
        float v = static_cast<float>(host_atom_get_float(&a));
        std::memcpy(p, &v, 4);
        break;
    }
    case cell::f64: {
        double v = host_atom_get_float(&a);
        std::memcpy(p, &v, 8);
        break;
    }
    case cell::symbol: {
        host_symbol* s = a.value.s;
        std::memcpy(p, &s, 8);
        break;
    }
    case cell::atom:
        std::memcpy(p, &a, 16);
        break;
    case cell::object: {
        void* o = a.value.o;
        std::memcpy(p, &o, 8);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Time attributes: the host keeps the value per instance

std::map<void*, std::map<std::string, atom_list>>& time_values() { // registry_mutex()
    // Allocated once and not deleted, so the map stays usable while other static objects are being
    // destroyed at exit.
    static auto* m = new std::map<void*, std::map<std::string, atom_list>>;
    return *m;
}

// What default_get returns for a time attribute that has not been set on the instance.
atom_list default_time_value() { return {float_atom(0.0), symbol_atom("ms")}; }

// "250", "250 ms", "2 hz", "512 samples", "480 ticks", "4n" (a note value).
bool valid_time_value(const host_atom* atoms, int32_t count) {
    if (count == 1 && atoms[0].kind == HOST_ATOM_SYMBOL) {
        const char* t = atoms[0].value.s->name;
        size_t n = std::strlen(t), i = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        // The digits must be followed by an 'n', so "4" and "n4" fail. Testing i == n first keeps
        // t[i] within the text.
        if (i == 0 || i == n || t[i] != 'n') return false;
        // After the 'n' a single 'd' or 't' may follow: "8nd" and "8nt" pass, "8nx" and "8ndt" do
        // not.
        return i + 1 == n || (i + 2 == n && (t[i + 1] == 'd' || t[i + 1] == 't'));
    }
    if (count < 1 || count > 2 || !is_number(atoms[0])) return false;
    if (count == 1) return true;
    if (atoms[1].kind != HOST_ATOM_SYMBOL) return false;
    std::string unit = atoms[1].value.s->name;
    // Units are compared exactly, so "MS" is refused.
    return unit == "ms" || unit == "hz" || unit == "samples" || unit == "ticks";
}

// ---------------------------------------------------------------------------------------------
// The host's own accessors

host_err deliver(const atom_list& values, int32_t* count, host_atom** atoms) {
    if (count == nullptr || atoms == nullptr) return 1;
    // An array passed in is reused only when its count matches exactly. Otherwise it is freed and
    // replaced, so it must have come from host_mem_alloc. The caller owns the result and releases
    // it with host_mem_free; replacing an array with an empty list leaves null and a count of 0.
    if (*atoms == nullptr || *count != static_cast<int32_t>(values.size())) {
        if (*atoms != nullptr) host_mem_free(*atoms);
        *atoms = nullptr;
        *count = 0;
        if (!values.empty()) {
            *atoms = static_cast<host_atom*>(host_mem_alloc(values.size() * sizeof(host_atom)));
            if (*atoms == nullptr) return 1;
        }
        *count = static_cast<int32_t>(values.size());
    }
    // atom_list is contiguous, so one copy moves all the atoms. The test keeps memcpy from being
    // called with a null pointer.
    if (!values.empty()) std::memcpy(*atoms, values.data(), values.size() * sizeof(host_atom));
    return 0;
}

// Callers test this before casting the pointer to attribute_record, since the pointer arrives
// untyped from outside.
bool live_attribute(void* attribute) { return is_live(attribute, object_kind::attribute); }

// Where the host's own accessors find an attribute's values in an instance.
struct value_storage {
    value_layout layout{};
    block_view view;
    // Stays 1 for a plain attribute and becomes max_count for an array.
    int64_t capacity = 1; // elements
};

// Fills `storage`; false with `problem` set when the type has no layout or the values, or the
// element count of an array, would lie outside the object.
bool find_storage(void* object, const attribute_record& a, value_storage& storage, std::string& problem) {
    auto layout = layout_of(a.type);
    if (!layout) {
        problem = "the host cannot store values of type \"" + std::string(a.type->name) + "\"";
        return false;
    }
    storage.layout = *layout;
    if (!view_block(object, storage.view, problem)) return false;
    // An array is checked at its full capacity, not its current count: four float64 elements at
    // offset 32 need a block of at least 64 bytes.
    storage.capacity = a.is_array ? a.max_count : 1;
    if (!region_ok(storage.view, a.offset, storage.capacity * static_cast<int64_t>(layout->size))) {
        problem = "its storage lies outside the object";
        return false;
    }
    // A count_offset of 0 means the array stores no count. Otherwise the count is a 64-bit integer
    // that must fit behind the header as well.
    if (a.is_array && a.count_offset != 0 && !region_ok(storage.view, a.count_offset, 8)) {
        problem = "its element count lies outside the object";
        return false;
    }
    return true;
}

// Reads an attribute that has no getter of its own. Time values come from time_values(), anything
// else from the instance block, and both leave through deliver, whose rules on the caller's array
// apply here too.
host_err default_get(void* object, void* attribute, int32_t* count, host_atom** atoms) {
    if (!live_attribute(attribute)) return 1;
    auto* a = static_cast<attribute_record*>(attribute);
    std::string attr_name = a->name->name;
    if (a->is_time) {
        atom_list v;
        {
            std::lock_guard lock(registry_mutex());
            // Indexing adds an empty map for an object seen for the first time;
            // forget_instance_attributes removes it again.
            auto& per_object = time_values()[object];
            auto it = per_object.find(attr_name);
            // v is a copy, so the allocation in deliver happens after the lock is released.
            v = it != per_object.end() ? it->second : default_time_value();
        }
        return deliver(v, count, atoms);
    }
    value_storage storage;
    std::string problem;
    if (!find_storage(object, *a, storage, problem)) {
        console_error(object, "attribute \"" + attr_name + "\": " + problem);
        return 1;
    }
    const block_view& view = storage.view;
    int64_t elements = storage.capacity;
    if (a->is_array && a->count_offset != 0) {
        int64_t n;
        std::memcpy(&n, view.base + a->count_offset, 8);
        // The count sits in instance memory and may hold anything, so it is clamped before it
        // drives the loop: with max_count 4, a stored 9 reads four elements and -1 reads none.
        elements = n < 0 ? 0 : (n > a->max_count ? a->max_count : n);
    }
    const size_t cell_size = storage.layout.size;
    atom_list v;
    for (int64_t i = 0; i < elements; ++i)
        v.push_back(read_cell(view.base + a->offset + i * static_cast<int64_t>(cell_size), storage.layout.kind));
    return deliver(v, count, atoms);
}

// Writes an attribute that has no setter of its own. Storage, count and the kind of each atom are
// checked before the first write, so a refused list leaves the old values whole.
host_err default_set(void* object, void* attribute, int32_t count, host_atom* atoms) {
    if (!live_attribute(attribute) || count < 0 || (count > 0 && atoms == nullptr)) return 1;
    auto* a = static_cast<attribute_record*>(attribute);
    std::string attr_name = a->name->name;
    if (a->is_time) {
        if (!valid_time_value(atoms, count)) {
            console_error(object, "attribute \"" + attr_name + "\": \"" + format_atoms(atoms, count, true) +
                                      "\" is not a time (a number, with ms, hz, samples or ticks, or a note value)");
            return 1;
        }
        std::lock_guard lock(registry_mutex());
        // The whole list is replaced: setting "250" after "2 hz" leaves no unit behind.
        time_values()[object][attr_name] = atom_list(atoms, atoms + count);
        return 0;
    }
    value_storage storage;
    std::string problem;
    // The result can be ignored because every failure sets problem, which the following steps
    // test. On failure storage may be only partly filled, but nothing is written from it.
    find_storage(object, *a, storage, problem);
    const cell kind = storage.layout.kind;
    // An empty list makes sense only for an array with a stored count, where it sets that count to
    // 0.
    if (problem.empty() && count == 0 && !(a->is_array && a->count_offset != 0)) problem = "needs a value";
    // Surplus values are dropped: six atoms for a capacity of four write four. With fewer, the
    // elements beyond n keep what they held.
    int64_t n = count < storage.capacity ? count : storage.capacity;
    for (int64_t i = 0; problem.empty() && i < n; ++i) {
        if (!cell_accepts(kind, atoms[i]))
            problem = std::string("expects ") +
                      (kind == cell::symbol   ? "a symbol"
                       : kind == cell::object ? "an object"
                                              : "numbers") +
                      ", not \"" + format_atom(atoms[i], true) + "\"";
    }
    if (!problem.empty()) {
        console_error(object, "attribute \"" + attr_name + "\": " + problem);
        return 1;
    }
    const block_view& view = storage.view;
    for (int64_t i = 0; i < n; ++i)
        write_cell(view.base + a->offset + i * static_cast<int64_t>(storage.layout.size), kind, atoms[i]);
    // Stores the clamped n, not the caller's count, so the stored count does not exceed max_count.
    if (a->is_array && a->count_offset != 0) std::memcpy(view.base + a->count_offset, &n, 8);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Methods of attribute objects

host_symbol* attribute_getname(void* attribute) {
    return live_attribute(attribute) ? static_cast<attribute_record*>(attribute)->name : nullptr;
}

host_symbol* attribute_gettype(void* attribute) {
    return live_attribute(attribute) ? static_cast<attribute_record*>(attribute)->type : nullptr;
}

// Swaps the accessor under the same lock that set_attribute and get_attribute hold while copying
// it. A null accessor brings back the default one, and any name other than "get" or "set" returns
// 1.
host_err attribute_setmethod(void* attribute, host_symbol* which, host_method accessor) {
    std::string w = which != nullptr ? which->name : "";
    std::lock_guard lock(registry_mutex());
    if (find_entry_locked(attribute, object_kind::attribute) == nullptr) return 1;
    auto* a = static_cast<attribute_record*>(attribute);
    if (w == "get")
        a->get = accessor;
    else if (w == "set")
        a->set = accessor;
    else
        return 1;
    return 0;
}

host_class* attribute_class() {
    // A static local is initialised once even when several threads arrive together, so the class
    // and its three methods are registered a single time.
    static host_class* cls = [] {
        host_class* c = internal_class("attribute");
        host_class_add_method(c, reinterpret_cast<host_method>(&attribute_getname), "getname", HOST_ARG_PRIVATE);
        host_class_add_method(c, reinterpret_cast<host_method>(&attribute_gettype), "gettype", HOST_ARG_PRIVATE);
        host_class_add_method(c, reinterpret_cast<host_method>(&attribute_setmethod), "setmethod", HOST_ARG_PRIVATE);
        return c;
    }();
    return cls;
}

// Creates and registers a record that belongs to no class yet; the caller fills in accessors,
// offsets and array fields. The class is obtained before the lock is taken.
attribute_record* new_attribute(const char* name, host_symbol* type, int64_t flags) {
    host_class* cls = attribute_class();
    auto* a = new attribute_record;
    // The header must name the class, because an attribute is itself a host object that answers
    // messages.
    a->ob.cls = cls;
    a->name = host_symbol_intern(name);
    a->type = type;
    a->flags = flags;
    std::lock_guard lock(registry_mutex());
    add_entry_locked(a, object_kind::attribute);
    return a;
}

// ---------------------------------------------------------------------------------------------
// Meta-attributes

// Numbers take the meta-attribute's type; a symbol type keeps numbers as their text.
atom_list typed(const host_symbol* type, atom_list values) {
    // For a "long" type 2.7 becomes 2, and for a "symbol" type 12 becomes the symbol "12". Atoms
    // that are not numbers pass unchanged whatever the type is.
    std::string t = type != nullptr ? type->name : "";
    for (host_atom& a : values) {
        if (!is_number(a)) continue;
        if (t == "long" || t == "int32" || t == "char")
            host_atom_set_long(&a, host_atom_get_long(&a));
        else if (t == "float32" || t == "float64")
            host_atom_set_float(&a, host_atom_get_float(&a));
        else if (t == "symbol")
            host_atom_set_symbol(&a, sym(format_atom(a, false)));
    }
    return values;
}

host_err add_meta(host_class* cls, const char* attribute_name, const char* meta_name, host_symbol* type, int64_t flags,
                  atom_list values, std::string text) {
    // All the ways of adding a meta-attribute end here. meta_name is tested before it is used to
    // build a std::string, which must not be given null.
    if (attribute_name == nullptr || meta_name == nullptr || *meta_name == '\0') {
        console_error(nullptr, class_name_text(cls) + ": a meta-attribute needs an attribute and a name");
        return 1;
    }
    std::string problem;
    {
        std::lock_guard lock(registry_mutex());
        attribute_record* a = find_attribute_locked(cls, attribute_name);
        if (a == nullptr) {
            // A failed attribute lookup covers two cases; asking for the class state tells an
            // unknown class from a missing attribute.
            problem = class_state_locked(cls) == nullptr ? std::string("not a class")
                                                         : std::string("no attribute \"") + attribute_name + "\"";
        } else {
            // The typed values and their text form are stored side by side;
            // class_attr_default_text returns the text.
            meta_value m{meta_name, type, flags, typed(type, std::move(values)), std::move(text)};
            bool replaced = false;
            for (meta_value& old : a->meta) {
                // Names stay unique within an attribute: adding "label" twice keeps the first
                // position with the second value.
                if (old.name == m.name) {
                    old = std::move(m);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) a->meta.push_back(std::move(m));
        }
    }
    // Reported only now, after the block above has released registry_mutex().
    if (!problem.empty()) {
        console_error(nullptr, class_name_text(cls) + ": meta-attribute \"" + meta_name + "\": " + problem);
        return 1;
    }
    return 0;
}

// The inspector styles of the standard box attributes.
struct standard_style {
    const char* style; // "" for none
    const char* category;
    const char* enumvals; // "" for none
};

// Fixed names are tried first, then any name ending in "color", so "bgcolor" and plain "color"
// both get the rgba style. Other names give nullopt.
std::optional<standard_style> standard_style_of(const std::string& name) {
    if (name == "fontname") return standard_style{"font", "Font", ""};
    if (name == "fontsize") return standard_style{"", "Font", ""};
    // The inner quotes make parse_text read bold italic as one symbol, giving four entries and not
    // five.
    if (name == "fontface") return standard_style{"enumindex", "Font", "regular bold italic \"bold italic\""};
    if (name == "textjustification" || name == "centerjust")
        return standard_style{"enumindex", "Text", "left center right"};
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, "color") == 0) return standard_style{"rgba", "Color", ""};
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Internal interface

bool set_attribute(void* object, const std::string& name, const host_atom* atoms, int32_t count, set_origin origin) {
    // The path for every set, from the user or the host. It returns true only after the setter has
    // succeeded and the notification has been sent; each refusal prints a message. The
    // instance_call object spans the whole function, so it covers the setter and the notification
    // too.
    instance_call call(object);
    // class_of is asked only when the call on the object is held; otherwise cls stays null and the
    // set is refused.
    host_class* cls = call.held() ? class_of(object) : nullptr;
    if (cls == nullptr) {
        console_error(nullptr, "cannot set \"" + name + "\": not a live object");
        return false;
    }
    attribute_record* a = find_attribute(cls, name);
    if (a == nullptr) {
        console_error(object, "no attribute \"" + name + "\"");
        return false;
    }
    // HOST_ATTR_SET_OPAQUE refuses both origins, while HOST_ATTR_SET_OPAQUE_USER refuses only the
    // user and still lets the host set the value.
    if ((a->flags & HOST_ATTR_SET_OPAQUE) || (origin == set_origin::user && (a->flags & HOST_ATTR_SET_OPAQUE_USER))) {
        console_error(object, "attribute \"" + name + "\" cannot be set");
        return false;
    }
    if (count < 0 || (count > 0 && atoms == nullptr)) {
        console_error(object, "attribute \"" + name + "\": bad value list");
        return false;
    }
    atom_list values(atoms, atoms + count); // the setter may rewrite what it is given
    host_method set;
    {
        std::lock_guard lock(registry_mutex());
        // The pointer is copied under the lock because attribute_setmethod may change it. The
        // setter then runs without this lock.
        set = a->set;
    }
    host_err err;
    // An exception from the setter ends here as a plain failure, with no notification sent.
    try {
        if (set != nullptr)
            err = reinterpret_cast<host_attr_setter>(set)(object, a, count, count ? values.data() : nullptr);
        else
            err = default_set(object, a, count, count ? values.data() : nullptr);
    } catch (...) {
        console_error(object, "attribute \"" + name + "\": its setter raised an exception");
        return false;
    }
    if (err != 0) {
        // Formats the caller's atoms, not the copy, so the message shows what was asked for even
        // if the setter changed its list.
        console_error(object, "attribute \"" + name + "\": could not set \"" + format_atoms(atoms, count, true) + "\"");
        return false;
    }
    notify_attribute_modified(object, a);
    return true;
}

// Reads through the attribute's getter or default_get and returns an independent copy. nullopt
// means failure, whereas an attribute that holds no values gives an empty list.
std::optional<atom_list> get_attribute(void* object, const std::string& name) {
    instance_call call(object);
    host_class* cls = call.held() ? class_of(object) : nullptr;
    if (cls == nullptr) {
        console_error(nullptr, "cannot read \"" + name + "\": not a live object");
        return std::nullopt;
    }
    attribute_record* a = find_attribute(cls, name);
    if (a == nullptr) {
        console_error(object, "no attribute \"" + name + "\"");
        return std::nullopt;
    }
    host_method get;
    {
        std::lock_guard lock(registry_mutex());
        get = a->get;
    }
    // A count of 0 with a null array tells the getter to allocate; in default_get this leads
    // deliver to make a fresh array.
    int32_t count = 0;
    host_atom* atoms = nullptr;
    host_err err;
    try {
        if (get != nullptr)
            err = reinterpret_cast<host_attr_getter>(get)(object, a, &count, &atoms);
        else
            err = default_get(object, a, &count, &atoms);
    } catch (...) {
        console_error(object, "attribute \"" + name + "\": its getter raised an exception");
        return std::nullopt;
    }
    std::optional<atom_list> result;
    // A null array is acceptable when count is 0, since that is how an empty value arrives.
    if (err != 0 || count < 0 || (count > 0 && atoms == nullptr))
        console_error(object, "attribute \"" + name + "\": could not read its value");
    else
        result = atom_list(atoms, atoms + count);
    // The getter's array belongs to this function, so it is freed whether or not the read
    // succeeded; result already holds its own copy.
    if (atoms != nullptr) host_mem_free(atoms);
    return result;
}

// Lists default values for attributes kept in the instance block, in the class's attribute order.
// An attribute with no default of either sort is left out.
std::vector<std::pair<std::string, atom_list>> host_stored_defaults(host_class* cls) {
    std::vector<std::pair<std::string, atom_list>> out;
    std::lock_guard lock(registry_mutex());
    class_state* st = class_state_locked(cls);
    if (st == nullptr) return out;
    for (attribute_record* a : st->attributes) {
        // Attributes with their own getter and time attributes are skipped, as their values are
        // not read directly from the block.
        if (a->get != nullptr || a->is_time) continue;
        std::string name = a->name->name;
        std::optional<atom_list> value;
        // A registered theme colour takes precedence over the meta-attributes. It becomes four
        // floats in the order red, green, blue, alpha.
        for (const auto& [attr, role] : st->default_colors) {
            host_color c;
            if (attr == name && theme_color(role, &c))
                value = atom_list{float_atom(c.red), float_atom(c.green), float_atom(c.blue), float_atom(c.alpha)};
        }
        // "default" is tried before "defaultname", and the first one with a value ends the search.
        for (const char* meta : {"default", "defaultname"}) {
            if (value) break;
            for (const meta_value& m : a->meta)
                if (m.name == meta && !m.value.empty()) value = m.value;
        }
        if (value) out.emplace_back(name, *value);
    }
    return out;
}

void forget_instance_attributes(void* object) {
    std::lock_guard lock(registry_mutex());
    // Without this, a later instance allocated at the same address would inherit the old time
    // values.
    time_values().erase(object);
}

// Returns the stored text and not the typed values. An empty string can mean an unknown class or
// attribute as well as the absence of a "default".
std::string class_attr_default_text(host_class* cls, const std::string& attribute) {
    std::lock_guard lock(registry_mutex());
    attribute_record* a = find_attribute_locked(cls, attribute);
    if (a == nullptr) return "";
    for (const meta_value& m : a->meta)
        if (m.name == "default") return m.text;
    return "";
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

// Null accessors select default_get and default_set. The offset is only checked for sign here,
// since the instance size is unknown until the attribute joins a class; find_storage tests it on
// each access. The record still has to be passed to host_class_add_attribute.
void* host_attr_offset_new(const char* name, host_symbol* type, int64_t flags, host_method get, host_method set,
                           int64_t offset) {
    if (name == nullptr || *name == '\0' || type == nullptr || offset < 0) {
        console_error(nullptr, "host_attr_offset_new: an attribute needs a name, a type and an offset of 0 or more");
        return nullptr;
    }
    attribute_record* a = new_attribute(name, type, flags);
    a->get = get;
    a->set = set;
    a->offset = offset;
    return a;
}

// Like host_attr_offset_new, with room for max_count elements at data_offset. A count_offset of 0
// is allowed and means no stored count, so default_get then returns all max_count elements.
void* host_attr_offset_array_new(const char* name, host_symbol* type, int64_t max_count, int64_t flags, host_method get,
                                 host_method set, int64_t count_offset, int64_t data_offset) {
    if (name == nullptr || *name == '\0' || type == nullptr || max_count < 1 || count_offset < 0 || data_offset < 0) {
        console_error(nullptr,
                      "host_attr_offset_array_new: an array attribute needs a name, a type, room for "
                      "at least one element and offsets of 0 or more");
        return nullptr;
    }
    attribute_record* a = new_attribute(name, type, flags);
    a->get = get;
    a->set = set;
    a->offset = data_offset;
    a->is_array = true;
    a->max_count = max_count;
    a->count_offset = count_offset;
    return a;
}

// On success the class becomes the record's owner, and the record cannot be added to a second
// class. On failure the record is untouched and stays with the caller.
host_err host_class_add_attribute(host_class* cls, void* attribute) {
    std::string problem;
    {
        std::lock_guard lock(registry_mutex());
        class_state* st = class_state_locked(cls);
        if (st == nullptr)
            problem = "not a class";
        else if (find_entry_locked(attribute, object_kind::attribute) == nullptr)
            problem = "not an attribute object";
        else if (static_cast<attribute_record*>(attribute)->owner != nullptr)
            problem = "the attribute already belongs to a class";
        if (problem.empty()) {
            auto* a = static_cast<attribute_record*>(attribute);
            a->owner = cls;
            bool placed = false;
            for (attribute_record*& old : st->attributes) {
                // Names are interned symbols, so comparing pointers compares the text.
                if (old->name == a->name) { // a later attribute of the same name takes the earlier one's place
                    // The earlier record moves to the replaced list and is not deleted here, so a
                    // pointer obtained from host_class_attr_get does not dangle because of the
                    // swap.
                    st->replaced.push_back(old);
                    old = a;
                    placed = true;
                    break;
                }
            }
            if (!placed) st->attributes.push_back(a);
        }
    }
    if (!problem.empty()) {
        console_error(nullptr, class_name_text(cls) + ": host_class_add_attribute: " + problem);
        return 1;
    }
    return 0;
}

// Builds an attribute whose value is kept in time_values() and takes no room in the instance. It
// is attached first, because add_meta finds attributes through the class.
host_err host_class_add_time_attribute(host_class* cls, const char* name, const char* label, int64_t flags) {
    if (name == nullptr || *name == '\0') {
        console_error(nullptr, class_name_text(cls) + ": a time attribute needs a name");
        return 1;
    }
    // Only the HOST_ATTR_SET_OPAQUE_USER bits of flags are kept; whatever else the caller passes
    // is dropped.
    attribute_record* a = new_attribute(name, host_symbol_intern("atom"), flags & HOST_ATTR_SET_OPAQUE_USER);
    a->is_time = true;
    // A time is at most a number and its unit, such as 250 ms.
    a->max_count = 2;
    // A refused record has no owner, so it is taken out of the registry before it is deleted. In
    // the other order the registry would briefly list freed memory as live.
    if (host_class_add_attribute(cls, a) != 0) {
        std::lock_guard lock(registry_mutex());
        remove_entry_locked(a);
        delete a;
        return 1;
    }
    if (label != nullptr && *label != '\0')
        add_meta(cls, name, "label", host_symbol_intern("symbol"), 0, {symbol_atom(label)}, label);
    return add_meta(cls, name, "style", host_symbol_intern("symbol"), 0, {symbol_atom("time")}, "time");
}

void* host_class_attr_get(host_class* cls, host_symbol* attribute_name) {
    if (attribute_name == nullptr) return nullptr;
    return find_attribute(cls, attribute_name->name);
}

host_err host_class_attr_add_meta_parse(host_class* cls, const char* attribute_name, const char* meta_name,
                                        host_symbol* type, int64_t flags, const char* text) {
    std::string t = text != nullptr ? text : "";
    parsed_text parsed = parse_text(t);
    // Although parse_text keeps the atoms before an unterminated quote, nothing is stored in that
    // case.
    if (!parsed.error.empty()) {
        console_error(nullptr, class_name_text(cls) + ": meta-attribute \"" + (meta_name ? meta_name : "") +
                                   "\": " + parsed.error);
        return 1;
    }
    // The original text is passed on unchanged, so its spacing and quoting survive beside the
    // parsed values.
    return add_meta(cls, attribute_name, meta_name, type, flags, std::move(parsed.atoms), t);
}

host_err host_class_attr_add_meta_format(host_class* cls, const char* attribute_name, const char* meta_name,
                                         host_symbol* type, int64_t flags, const char* format, ...) {
    atom_list values;
    std::string bad;
    va_list args;
    va_start(args, format);
    // Each letter consumes one argument, so "sl" takes a symbol and then an integer. The loop
    // stops at the first unknown letter, because the type of its argument, and so the position of
    // the next, is not known.
    for (const char* f = format != nullptr ? format : ""; *f && bad.empty(); ++f) {
        host_atom a{};
        switch (*f) {
        case 's':
            host_atom_set_symbol(&a, va_arg(args, host_symbol*));
            break;
        case 'l':
            // The argument must really be 64 bits wide: a plain literal 1 is passed as int and has
            // to be cast to int64_t by the caller.
            host_atom_set_long(&a, va_arg(args, int64_t));
            break;
        case 'd':
            host_atom_set_float(&a, va_arg(args, double));
            break;
        default:
            bad = std::string(1, *f);
        }
        if (bad.empty()) values.push_back(a);
    }
    // Runs before the error return below, as va_end is required on every path after va_start.
    va_end(args);
    if (!bad.empty()) {
        console_error(nullptr, class_name_text(cls) + ": meta-attribute \"" + (meta_name ? meta_name : "") +
                                   "\": unknown format letter '" + bad + "'");
        return 1;
    }
    // Made before values is moved into add_meta. Quoting is on, so the text can be parsed back
    // into the same symbols.
    std::string text = format_atoms(values.data(), values.size(), true);
    return add_meta(cls, attribute_name, meta_name, type, flags, std::move(values), std::move(text));
}

host_err host_class_attr_add_meta_atoms(host_class* cls, const char* attribute_name, const char* meta_name,
                                        host_symbol* type, int64_t flags, int64_t argc, const host_atom* argv) {
    if (argc < 0 || (argc > 0 && argv == nullptr)) {
        console_error(nullptr, class_name_text(cls) + ": meta-attribute: bad value list");
        return 1;
    }
    atom_list values(argv, argv + argc);
    std::string text = format_atoms(values.data(), values.size(), true);
    return add_meta(cls, attribute_name, meta_name, type, flags, std::move(values), std::move(text));
}

// Adds up to three meta-attributes in the order style, enumvals, category, stopping at the first
// failure. Those already added stay in place.
host_err host_class_attr_set_style(host_class* cls, const char* attribute_name) {
    std::string name = attribute_name != nullptr ? attribute_name : "";
    auto style = standard_style_of(name);
    if (!style) {
        console_error(nullptr, class_name_text(cls) + ": \"" + name + "\" is not a standard box attribute");
        return 1;
    }
    host_symbol* symbol_type = host_symbol_intern("symbol");
    host_err err = 0;
    // Some entries have no style: "fontsize" gets only its category.
    if (*style->style)
        err |= host_class_attr_add_meta_parse(cls, attribute_name, "style", symbol_type, 0, style->style);
    if (err == 0 && *style->enumvals)
        err |= host_class_attr_add_meta_parse(cls, attribute_name, "enumvals", host_symbol_intern("atom"), 0,
                                              style->enumvals);
    if (err == 0) {
        host_atom category{};
        host_atom_set_symbol(&category, host_symbol_intern(style->category));
        err |= host_class_attr_add_meta_atoms(cls, attribute_name, "category", symbol_type, 0, 1, &category);
    }
    return err;
}

host_err host_class_register_default_color(host_class* cls, host_symbol* attribute_name,
                                           host_symbol* theme_color_name) {
    std::string attr = attribute_name != nullptr ? attribute_name->name : "";
    std::string problem;
    // Passing null for the colour asks only whether the name exists. The name is stored and not
    // the colour, so host_stored_defaults looks the colour up again each time.
    if (!theme_color(theme_color_name, nullptr)) {
        problem = std::string("no theme colour \"") + (theme_color_name ? theme_color_name->name : "") + "\"";
    } else {
        std::lock_guard lock(registry_mutex());
        class_state* st = class_state_locked(cls);
        if (st == nullptr)
            problem = "not a class";
        else if (find_attribute_locked(cls, attr) == nullptr)
            problem = "no attribute \"" + attr + "\"";
        else {
            bool placed = false;
            // One entry per attribute is kept: registering again changes the theme colour in
            // place.
            for (auto& entry : st->default_colors)
                if (entry.first == attr) {
                    entry.second = theme_color_name;
                    placed = true;
                }
            if (!placed) st->default_colors.emplace_back(attr, theme_color_name);
        }
    }
    if (!problem.empty()) {
        console_error(nullptr, class_name_text(cls) + ": default colour of \"" + attr + "\": " + problem);
        return 1;
    }
    return 0;
}

// A colour setter that stores four doubles at the attribute's offset. It uses the host_attr_setter
// arguments, so it can be given as an attribute's set accessor. Values after the fourth are
// ignored.
host_err host_attr_set_rgba(void* object, void* attribute, int32_t count, host_atom* atoms) {
    if (!live_attribute(attribute)) return 1;
    auto* a = static_cast<attribute_record*>(attribute);
    std::string name = a->name->name;
    if (count < 3 || atoms == nullptr) {
        console_error(object, "attribute \"" + name + "\": a colour needs red, green, blue and optionally alpha");
        return 1;
    }
    // All components are checked before anything is stored, so a bad third value does not leave
    // half a colour.
    for (int32_t i = 0; i < count && i < 4; ++i) {
        if (!is_number(atoms[i])) {
            console_error(object, "attribute \"" + name + "\": colour components are numbers, not \"" +
                                      format_atom(atoms[i], true) + "\"");
            return 1;
        }
    }
    block_view view;
    std::string problem;
    // The attribute's declared type is not consulted; the block must have room for 32 bytes at the
    // offset.
    if (!view_block(object, view, problem) || !region_ok(view, a->offset, 4 * sizeof(double))) {
        console_error(object, "attribute \"" + name + "\": its colour storage lies outside the object");
        return 1;
    }
    // Alpha starts at 1, so three values give an opaque colour: 2, -1, 0.5 is stored as 1, 0, 0.5,
    // 1.
    double rgba[4] = {0, 0, 0, 1};
    for (int32_t i = 0; i < count && i < 4; ++i) {
        double v = host_atom_get_float(&atoms[i]);
        // NaN is tested first because it fails both comparisons and would otherwise be stored as
        // it is.
        rgba[i] = std::isnan(v) ? 0.0 : (v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
    }
    std::memcpy(view.base + a->offset, rgba, sizeof rgba);
    return 0;
}

// Out of memory reads as a failed get or set: no exception goes back through a plug-in.
int64_t host_object_attr_get_long(void* object, host_symbol* attribute) {
    if (attribute == nullptr) return 0;
    try {
        auto v = get_attribute(object, attribute->name);
        // A failed read, an empty value and a first atom that is not a number all return 0, so the
        // result cannot be told from a real zero. Only the first atom counts.
        return (v && !v->empty()) ? host_atom_get_long(&v->front()) : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

host_err host_object_attr_get_values(void* object, host_symbol* attribute, int32_t* count, host_atom** atoms) {
    if (attribute == nullptr || count == nullptr || atoms == nullptr) return 1;
    try {
        auto v = get_attribute(object, attribute->name);
        if (!v) return 1;
        // The caller's count and array go to deliver, so an array passed in may be freed and
        // replaced; it must be null or come from host_mem_alloc.
        return deliver(*v, count, atoms);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

host_err host_object_attr_set_values(void* object, host_symbol* attribute, int32_t count, const host_atom* atoms) {
    if (attribute == nullptr) return 1;
    try {
        // Uses the host origin, so attributes closed only to the user can still be set from here.
        return set_attribute(object, attribute->name, atoms, count, set_origin::host) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

} // extern "C"

namespace host_kit {

// Also counts as the host, so a test of user-only protection has to call set_attribute with
// set_origin::user.
bool attr_set(void* object, const std::string& name, const atom_list& values) {
    return set_attribute(object, name, values.data(), static_cast<int32_t>(values.size()), set_origin::host);
}

std::optional<atom_list> attr_get(void* object, const std::string& name) { return get_attribute(object, name); }

} // namespace host_kit
