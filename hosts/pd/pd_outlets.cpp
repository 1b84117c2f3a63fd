// pd_outlets.cpp -- the plug-in's outlets as Pd outlets.
//
// Pd appends each new outlet at the right, which host/host.h asks of every host: the first outlet
// an object creates is its leftmost. Messages leave as the plug-in sends them: a bang as a bang,
// one number as a float, "list" as a list, any other selector as that message.
#include "hosts/pd/pd_outlets.h"

#include "host/host.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"

#include <cstring>
#include <memory>
#include <vector>

namespace norv_pd {

namespace {

// What the plug-in holds as an outlet is the address of one of these records, registered under
// that address. `ob` comes first, so the same address also serves as a host_object. `instance` is
// the key by which forget_outlets finds the records of one object.
struct outlet_record {
    host_object ob;
    void* instance = nullptr;
    t_outlet* outlet = nullptr;
};

// Made at the first call and shared by every record after it.
host_class* outlet_class() {
    static host_class* c = host_kit::internal_class("outlet");
    return c;
}

// The address is looked up before it is cast or read, so a pointer that is no longer registered
// gives null instead of a read of freed memory. The lock ends with the lookup: send then runs
// without it, and the boxes a message reaches may need the registry themselves.
outlet_record* live_outlet(void* outlet) {
    std::lock_guard lock(host_kit::registry_mutex());
    return host_kit::find_entry_locked(outlet, host_kit::object_kind::outlet) != nullptr
               ? static_cast<outlet_record*>(outlet)
               : nullptr;
}

// Pd's atoms for the plug-in's: numbers become floats, symbols Pd symbols, objects (which a patch
// cannot carry) the symbol "object".
constexpr int16_t max_atoms = 1024;

// Returns how many atoms were written, from 0 to max_atoms: an argc of -3 gives 0, one of 2000
// gives 1024 and drops the rest. `out` must have room for that many. Where t_float is single
// precision, large integers are rounded: 16777217 leaves as 16777216.
int to_pd_atoms(int16_t argc, const host_atom* argv, t_atom* out) {
    int n = argc < 0 ? 0 : (argc > max_atoms ? max_atoms : argc);
    for (int i = 0; i < n; ++i) {
        const host_atom& a = argv[i];
        switch (a.kind) {
        case HOST_ATOM_LONG:
            SETFLOAT(out + i, static_cast<t_float>(a.value.l));
            break;
        case HOST_ATOM_FLOAT:
            SETFLOAT(out + i, static_cast<t_float>(a.value.f));
            break;
        case HOST_ATOM_SYMBOL:
            SETSYMBOL(out + i, gensym(a.value.s != nullptr ? a.value.s->name : ""));
            break;
        default:
            SETSYMBOL(out + i, gensym("object"));
            break;
        }
    }
    return n;
}

void send(outlet_record* r, host_symbol* selector, int16_t argc, const host_atom* argv, bool as_list) {
    if (argc > 0 && argv == nullptr) argc = 0;
    // Pd's atoms, on the stack for the usual short messages.
    t_atom small[16];
    std::unique_ptr<t_atom[]> large;
    t_atom* atoms = small;
    if (argc > 16) {
        // The same cap as in to_pd_atoms, so the buffer holds exactly what is written: 17 atoms
        // take 17 places, 2000 take 1024.
        large.reset(new t_atom[static_cast<size_t>(argc > max_atoms ? max_atoms : argc)]);
        atoms = large.get();
    }
    int n = argv != nullptr ? to_pd_atoms(argc, argv, atoms) : 0;
    const char* sel = selector != nullptr ? selector->name : nullptr;
    // A missing selector ends here too, so the comparisons below never see a null name.
    if (as_list || sel == nullptr || std::strcmp(sel, "list") == 0) {
        outlet_list(r->outlet, &s_list, n, atoms);
    } else if (std::strcmp(sel, "bang") == 0 && n == 0) {
        outlet_bang(r->outlet);
    } else if ((std::strcmp(sel, "float") == 0 || std::strcmp(sel, "int") == 0) && n == 1 &&
               atoms[0].a_type == A_FLOAT) {
        outlet_float(r->outlet, atoms[0].a_w.w_float);
    } else if (std::strcmp(sel, "symbol") == 0 && n == 1 && atoms[0].a_type == A_SYMBOL) {
        outlet_symbol(r->outlet, atoms[0].a_w.w_symbol);
    } else {
        // Typed selectors whose atoms do not fit also come here: "bang" with an argument, or
        // "float" with two numbers, leaves as a message with that name.
        outlet_anything(r->outlet, gensym(sel), n, atoms);
    }
}

} // namespace

// The records are taken out of the registry before they are deleted, so live_outlet refuses them
// from then on. Only the records go; the t_outlets belong to the Pd object.
void forget_outlets(void* instance) {
    std::vector<void*> mine;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        for (void* p : host_kit::objects_of_kind_locked(host_kit::object_kind::outlet))
            if (static_cast<outlet_record*>(p)->instance == instance) mine.push_back(p);
        for (void* p : mine) host_kit::remove_entry_locked(p);
    }
    for (void* p : mine) delete static_cast<outlet_record*>(p);
}

} // namespace norv_pd

using namespace norv_pd;

extern "C" {

void* host_outlet_new(void* object, const char* type) {
    // While the plug-in's creation routine runs, its instance is not yet in the table, and
    // box_of_instance answers with the innermost box being made.
    pd_box* x = box_of_instance(object);
    if (x == nullptr) {
        host_kit::console_error(object, "host_outlet_new: not a box of this library");
        return nullptr;
    }
    // Any type but the four below, "int" for one, stays untyped as well.
    t_symbol* pd_type = nullptr; // untyped: any message
    if (type != nullptr && std::strcmp(type, "bang") == 0)
        pd_type = &s_bang;
    else if (type != nullptr && std::strcmp(type, "float") == 0)
        pd_type = &s_float;
    else if (type != nullptr && std::strcmp(type, "list") == 0)
        pd_type = &s_list;
    else if (type != nullptr && std::strcmp(type, "symbol") == 0)
        pd_type = &s_symbol;
    try {
        auto r = std::make_unique<outlet_record>();
        r->ob.cls = outlet_class();
        r->instance = object;
        {
            std::lock_guard lock(host_kit::registry_mutex());
            host_kit::add_entry_locked(r.get(), host_kit::object_kind::outlet);
        }
        r->outlet = outlet_new(&x->obj, pd_type);
        x->state->outlets.push_back(r->outlet);
        // From here the registry entry is what leads back to the record, and forget_outlets
        // deletes it.
        return r.release();
    } catch (const std::bad_alloc&) {
        host_kit::console_error(object, "host_outlet_new: out of memory");
        return nullptr;
    }
}

// The selector has no effect here, since as_list settles the choice in send. The outlet itself is
// returned as the sign of success, null when it is not registered.
void* host_outlet_list(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv) {
    outlet_record* r = live_outlet(outlet);
    if (r == nullptr) return nullptr;
    send(r, selector, argc, argv, true);
    return outlet;
}

void* host_outlet_anything(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv) {
    outlet_record* r = live_outlet(outlet);
    if (r == nullptr) return nullptr;
    send(r, selector, argc, argv, false);
    return outlet;
}

} // extern "C"
