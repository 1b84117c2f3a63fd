// pd_object.cpp -- a plug-in box class as a Pd class: creation from the box text, messages,
// freeing and saving.
//
// The box text goes to the kit as zelk takes it ("norv.scope~ @mode trigger @samples 441"): the
// kit turns the settings into the creation dictionary a box class reads. Messages go through
// the kit's dispatcher, which sets attributes through the plug-in's own path and refuses the
// host-only methods. A save writes the box text back with the saved attributes that changed.
#include "host/host.h"
#include "host_kit/atom_text.h"
#include "host_kit/attributes.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/dispatch.h"
#include "host_kit/objects.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <g_canvas.h>
#include <optional>
#include <unordered_map>

namespace norv_pd {

namespace {

// Pd stores every method as a generic pointer and calls it with the arguments its class says.
template <class Target, class Fn>
Target pd_fn(Fn fn) {
    return reinterpret_cast<Target>(reinterpret_cast<void (*)()>(fn));
}

std::unordered_map<void*, pd_box*>& instances() {
    static auto* m = new std::unordered_map<void*, pd_box*>;
    return *m;
}

std::unordered_map<t_symbol*, t_class*>& pd_classes() {
    static auto* m = new std::unordered_map<t_symbol*, t_class*>;
    return *m;
}

// The boxes being created, innermost last: the plug-in makes its outlets and inlets before its
// creation routine returns the instance.
std::vector<pd_box*>& creating() {
    static auto* v = new std::vector<pd_box*>;
    return *v;
}

// Pd has only floats: a whole number reads as an integer, as it would in box text.
host_atom to_host_atom(const t_atom& a) {
    if (a.a_type == A_FLOAT) {
        double f = a.a_w.w_float;
        if (std::floor(f) == f && std::fabs(f) < 9e15) return host_kit::long_atom(static_cast<int64_t>(f));
        return host_kit::float_atom(f);
    }
    if (a.a_type == A_SYMBOL) return host_kit::symbol_atom(a.a_w.w_symbol->s_name);
    char text[MAXPDSTRING];
    atom_string(&a, text, sizeof text);
    return host_kit::symbol_atom(text);
}

host_kit::atom_list to_host_atoms(int argc, const t_atom* argv) {
    host_kit::atom_list out;
    for (int i = 0; i < argc; ++i) out.push_back(to_host_atom(argv[i]));
    return out;
}

void add_to_binbuf(t_binbuf* b, const host_atom& a) {
    t_atom p;
    switch (a.kind) {
    case HOST_ATOM_LONG:
        SETFLOAT(&p, static_cast<t_float>(a.value.l));
        break;
    case HOST_ATOM_FLOAT:
        SETFLOAT(&p, static_cast<t_float>(a.value.f));
        break;
    case HOST_ATOM_SYMBOL:
        SETSYMBOL(&p, gensym(a.value.s != nullptr ? a.value.s->name : ""));
        break;
    default:
        return;
    }
    binbuf_add(b, 1, &p);
}

bool same_atoms(const host_kit::atom_list& a, const host_kit::atom_list& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        bool na = a[i].kind == HOST_ATOM_LONG || a[i].kind == HOST_ATOM_FLOAT;
        bool nb = b[i].kind == HOST_ATOM_LONG || b[i].kind == HOST_ATOM_FLOAT;
        if (na && nb) {
            if (host_atom_get_float(&a[i]) != host_atom_get_float(&b[i])) return false;
        } else if (a[i].kind != b[i].kind || a[i].value.s != b[i].value.s) {
            return false;
        }
    }
    return true;
}

// The attributes a save keeps: those the class marks with the "save" meta-attribute.
std::vector<std::string> saved_attributes(host_class* cls) {
    std::vector<std::string> names;
    std::lock_guard lock(host_kit::registry_mutex());
    host_kit::class_state* st = host_kit::class_state_locked(cls);
    if (st == nullptr) return names;
    for (host_kit::attribute_record* a : st->attributes)
        for (const host_kit::meta_value& m : a->meta)
            if (m.name == "save" && m.text == "1") names.push_back(a->name->name);
    return names;
}

// "@name values..." settings of box text, in the order typed.
void split_settings(const host_kit::atom_list& args, box_state& st) {
    size_t i = 0;
    auto is_setting = [&](size_t k) {
        return args[k].kind == HOST_ATOM_SYMBOL && args[k].value.s->name[0] == '@' && args[k].value.s->name[1] != 0;
    };
    for (; i < args.size() && !is_setting(i); ++i) st.own_args.push_back(args[i]);
    while (i < args.size()) {
        std::string name = args[i].value.s->name + 1;
        host_kit::atom_list values;
        for (++i; i < args.size() && !is_setting(i); ++i) values.push_back(args[i]);
        st.typed_settings.emplace_back(name, values);
    }
}

const char* class_name(pd_box* x) { return class_getname(pd_class(&x->obj.ob_pd)); }

void* box_new(t_symbol* s, int argc, t_atom* argv) {
    auto it = pd_classes().find(s);
    if (it == pd_classes().end()) return nullptr;
    auto* x = reinterpret_cast<pd_box*>(pd_new(it->second));
    x->state = new box_state;
    x->state->glist = canvas_getcurrent();
    host_kit::atom_list args = to_host_atoms(argc, argv);
    std::string text = s->s_name;
    if (!args.empty()) text += " " + host_kit::format_atoms(args.data(), args.size(), true);
    creating().push_back(x);
    void* instance = host_kit::create_object(text);
    creating().pop_back();
    if (instance == nullptr) {
        relay_console();
        pd_free(&x->obj.ob_pd);
        return nullptr;
    }
    x->state->instance = instance;
    instances()[instance] = x;
    split_settings(args, *x->state);
    // The box's size is part of a Pd box as its position is: a resize is saved too.
    std::vector<std::string> kept = saved_attributes(host_kit::class_of(instance));
    kept.push_back("patching_rect");
    for (const std::string& name : kept)
        if (auto values = host_kit::get_attribute(instance, name)) x->state->created_values.emplace_back(name, *values);
    relay_console();
    // Shown with pd -verbose: what a patch made and freed can be counted.
    logpost(x, PD_VERBOSE, "norv: made %s", s->s_name);
    return x;
}

void box_free(pd_box* x) {
    box_state* st = x->state;
    if (st == nullptr) return;
    if (st->canvas.visible && st->glist != nullptr) box_widget.w_visfn(&x->obj.te_g, st->glist, 0);
    if (void* instance = st->instance) {
        host_kit::free_object(instance);
        st->instance = nullptr;
        instances().erase(instance);
        logpost(x, PD_VERBOSE, "norv: freed %s", class_name(x));
    }
    relay_console();
    delete st;
    x->state = nullptr;
}

// Written into the box text as "@name values", after the box's own words: a setting typed into
// the box keeps its place (with its value now, when it is saved), then every saved attribute
// whose value changed since the box was made.
void box_save(t_gobj* z, t_binbuf* b) {
    auto* x = reinterpret_cast<pd_box*>(z);
    box_state* st = x->state;
    binbuf_addv(b, "ssii", gensym("#X"), gensym("obj"), static_cast<int>(x->obj.te_xpix),
                static_cast<int>(x->obj.te_ypix));
    binbuf_addv(b, "s", gensym(class_name(x)));
    for (const host_atom& a : st->own_args) add_to_binbuf(b, a);
    auto current = [&](const std::string& name) -> std::optional<host_kit::atom_list> {
        for (const auto& [saved, created] : st->created_values)
            if (saved == name) return host_kit::get_attribute(st->instance, name);
        return std::nullopt;
    };
    std::vector<std::string> written;
    for (const auto& [name, typed] : st->typed_settings) {
        std::optional<host_kit::atom_list> now = current(name);
        binbuf_addv(b, "s", gensym(("@" + name).c_str()));
        for (const host_atom& a : now ? *now : typed) add_to_binbuf(b, a);
        written.push_back(name);
    }
    for (const auto& [name, created] : st->created_values) {
        if (std::find(written.begin(), written.end(), name) != written.end()) continue;
        std::optional<host_kit::atom_list> now = host_kit::get_attribute(st->instance, name);
        if (!now || same_atoms(*now, created)) continue;
        binbuf_addv(b, "s", gensym(("@" + name).c_str()));
        for (const host_atom& a : *now) add_to_binbuf(b, a);
    }
    binbuf_addsemi(b);
    relay_console();
}

void box_anything(pd_box* x, t_symbol* s, int argc, t_atom* argv) {
    box_state* st = x->state;
    if (st == nullptr || st->instance == nullptr) return;
    // The adapter's own message: the box's picture as a PNG file, for tests and documentation.
    if (s == gensym("writepicture")) {
        if (argc != 1 || argv[0].a_type != A_SYMBOL)
            pd_error(x, "%s: writepicture needs a file name", class_name(x));
        else
            write_picture_file(x, argv[0].a_w.w_symbol->s_name);
        return;
    }
    host_class* cls = host_kit::class_of(st->instance);
    auto method = host_kit::find_method(cls, s->s_name);
    if (method && method->arg_type == HOST_ARG_PRIVATE) {
        pd_error(x, "%s: \"%s\" is called by the host alone, never from a patch", class_name(x), s->s_name);
        return;
    }
    if (!method && argc == 0 && host_kit::find_attribute(cls, s->s_name) != nullptr) {
        if (auto values = host_kit::get_attribute(st->instance, s->s_name))
            post("%s: %s %s", class_name(x), s->s_name,
                 host_kit::format_atoms(values->data(), values->size(), true).c_str());
        relay_console();
        return;
    }
    host_kit::send_message(st->instance, s->s_name, to_host_atoms(argc, argv), 0);
    relay_console();
    refresh_geometry(x);
}

void box_bang(pd_box* x) { box_anything(x, &s_bang, 0, nullptr); }

void box_list(pd_box* x, t_symbol*, int argc, t_atom* argv) { box_anything(x, &s_list, argc, argv); }

} // namespace

pd_box* box_of_instance(void* instance) {
    auto it = instances().find(instance);
    if (it != instances().end()) return it->second;
    if (!creating().empty() && creating().back()->state->instance == nullptr) return creating().back();
    return nullptr;
}

bool box_being_made() { return !creating().empty(); }

pd_box* pd_box_of_console_object(void* object) {
    auto it = instances().find(object);
    return it != instances().end() ? it->second : nullptr;
}

bool make_pd_class(host_class* cls) {
    t_symbol* name = gensym(cls->name->name);
    if (pd_classes().count(name) != 0) return false;
    bool audio = false;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        if (host_kit::class_state* st = host_kit::class_state_locked(cls)) audio = st->audio_box;
    }
    t_class* c = class_new(name, pd_fn<t_newmethod>(&box_new), pd_fn<t_method>(&box_free), sizeof(pd_box),
                           CLASS_DEFAULT, A_GIMME, 0);
    if (c == nullptr) return false;
    if (audio) {
        CLASS_MAINSIGNALIN(c, pd_box, main_signal);
        class_addmethod(c, pd_fn<t_method>(&box_dsp), gensym("dsp"), A_CANT, 0);
    }
    class_addbang(c, pd_fn<t_method>(&box_bang));
    class_addlist(c, pd_fn<t_method>(&box_list));
    class_addanything(c, pd_fn<t_method>(&box_anything));
    class_setwidget(c, &box_widget);
    class_setsavefn(c, &box_save);
    class_sethelpsymbol(c, name);
    pd_classes()[name] = c;
    return true;
}

} // namespace norv_pd
