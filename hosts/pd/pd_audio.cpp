// pd_audio.cpp -- signal inlets, the "dsp64" set-up at each Pd DSP set-up, and block delivery.
//
// Pd asks every object with a "dsp" method for its routines whenever the DSP graph changes
// (a connection made or cut, an object added or removed, DSP switched on). The box then asks the
// plug-in's "dsp64" with a counts table that says which signal inlets a connection reaches now,
// and installs one Pd perform routine that widens Pd's single-precision vectors into the double
// blocks made here, then runs the plug-in's routines. Nothing in perform allocates or calls
// into the host.
#include "host/host.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"
#include "hosts/pd/pd_scheduler.h"

#include <g_canvas.h>
extern "C" {
#include <m_imp.h>
}

#include <algorithm>

namespace norv_pd {

namespace {

struct chain_handle {
    host_object ob;
};

// The box whose "dsp64" runs now: "dsp_add64" adds to its routines.
box_state* building = nullptr;

void dsp_add64(void* chain, void* object, host_perform_routine perform, int64_t flags, void* user_data);

void* chain_object() {
    static chain_handle* handle = [] {
        host_class* cls = host_kit::internal_class("dspchain");
        host_class_add_method(cls, reinterpret_cast<host_method>(&dsp_add64), "dsp_add64", HOST_ARG_PRIVATE);
        auto* h = new chain_handle{host_object{cls, nullptr}};
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::add_entry_locked(h, host_kit::object_kind::audio_chain);
        return h;
    }();
    return handle;
}

void dsp_add64(void* chain, void* object, host_perform_routine perform, int64_t flags, void* user_data) {
    if (chain != chain_object() || building == nullptr || building->instance != object || perform == nullptr) {
        host_kit::console_error(object, "dsp_add64: only during \"dsp64\", with the chain it was given and a routine");
        return;
    }
    building->audio.nodes.push_back(perform_node{perform, flags, user_data});
}

t_int* perform(t_int* w) {
    auto* st = reinterpret_cast<box_state*>(w[1]);
    note_dsp_thread();
    audio_state& a = st->audio;
    const int frames = a.frames;
    for (int i = 0; i < a.signal_inlets; ++i) {
        const t_sample* in = a.pd_ins[static_cast<size_t>(i)];
        double* out = a.ins[static_cast<size_t>(i)];
        for (int k = 0; k < frames; ++k) out[k] = in[k];
    }
    static double* no_outputs[1] = {nullptr};
    for (const perform_node& n : a.nodes)
        n.perform(st->instance, chain_object(), a.ins.data(), a.signal_inlets, no_outputs, 0, frames, n.flags,
                  n.user_data);
    return w + 2;
}

// Which signal inlets of the box a signal connection reaches now. Pd feeds an unconnected signal
// inlet its scalar (zeros), so its vectors cannot tell: the canvas's connections can.
std::vector<int16_t> connected_inlets(pd_box* x) {
    std::vector<int16_t> counts(static_cast<size_t>(x->state->audio.signal_inlets), 0);
    if (x->state->glist == nullptr) return counts;
    t_linetraverser t;
    linetraverser_start(&t, glist_getcanvas(x->state->glist));
    while (linetraverser_next(&t) != nullptr) {
        if (t.tr_ob2 != &x->obj || t.tr_inno < 0 || t.tr_inno >= static_cast<int>(counts.size())) continue;
        if (obj_issignaloutlet(t.tr_ob, t.tr_outno)) counts[static_cast<size_t>(t.tr_inno)] = 1;
    }
    return counts;
}

} // namespace

void box_dsp(pd_box* x, t_signal** sp) {
    box_state* st = x->state;
    audio_state& a = st->audio;
    a.nodes.clear();
    if (!a.enabled || st->instance == nullptr) return;
    auto method = host_kit::find_method(host_kit::class_of(st->instance), "dsp64");
    if (!method || method->arg_type != HOST_ARG_PRIVATE) return;
    const int n = a.signal_inlets;
    a.frames = n > 0 ? sp[0]->s_n : sys_getblksize();
    a.pd_ins.assign(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) a.pd_ins[static_cast<size_t>(i)] = sp[i]->s_vec;
    a.storage.assign(static_cast<size_t>(n) * static_cast<size_t>(a.frames), 0.0);
    a.ins.clear();
    for (int i = 0; i < n; ++i) a.ins.push_back(a.storage.data() + static_cast<size_t>(i) * a.frames);
    a.ins.push_back(nullptr); // keeps ins.data() valid for objects without inlets
    std::vector<int16_t> counts = connected_inlets(x);
    const double rate = n > 0 ? sp[0]->s_sr : sys_getsr();
    using dsp64_fn = void (*)(void*, void*, int16_t*, double, int64_t, int64_t);
    building = st;
    reinterpret_cast<dsp64_fn>(method->fn)(st->instance, chain_object(), counts.empty() ? nullptr : counts.data(), rate,
                                           a.frames, 0);
    building = nullptr;
    relay_console();
    if (!a.nodes.empty()) dsp_add(perform, 1, reinterpret_cast<t_int>(st));
}

// Takes the instance's routines out of the chain: Pd keeps running its perform until the next
// set-up, which then finds nothing to run.
void forget_audio(void* instance) {
    if (pd_box* x = box_of_instance(instance)) {
        x->state->audio.enabled = false;
        x->state->audio.nodes.clear();
    }
}

} // namespace norv_pd

using namespace norv_pd;

extern "C" {

float host_sample_rate(void) { return sys_getsr(); }

int32_t host_vector_size(void) { return sys_getblksize(); }

// Signal inlets are Pd inlets: the first is the class's main signal inlet, the others are added
// here, at the right of the ones the box has.
void host_dsp_setup(void* object, int32_t signal_inlets) {
    pd_box* x = box_of_instance(object);
    if (x == nullptr || signal_inlets < 0 || signal_inlets > 1024) {
        host_kit::console_error(object, "host_dsp_setup: needs a box of this library and 0 to 1024 signal inlets");
        return;
    }
    audio_state& a = x->state->audio;
    for (int i = std::max(a.signal_inlets, 1); i < signal_inlets; ++i)
        inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
    a.signal_inlets = std::max(a.signal_inlets, signal_inlets);
    a.enabled = true;
}

void host_dsp_free(void* object) { forget_audio(object); }

void host_box_dsp_free(void* object) { forget_audio(object); }

} // extern "C"
