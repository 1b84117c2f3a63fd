// audio.cpp -- the audio engine: signal inlets, the "dsp64" set-up, and block delivery.
//
// The chain the audio thread runs is immutable once published. The main thread replaces it with
// one atomic exchange and frees the old one after the audio thread has let go of it (a single
// hazard pointer), so the audio thread never takes a lock and never waits for the main thread.
#include "zelk/runtime/audio.h"

#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"
#include "zelk/runtime/host_time.h"
#include "zelk/runtime/scheduler.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>

namespace zelk::detail {

namespace {

// One audio object's inputs within a chain.
struct object_block {
    void* object = nullptr;
    int inlets = 0;
    std::vector<signal_source> sources; // per inlet; empty: silence
    std::vector<double> storage;        // inlets * vector size
    std::vector<double*> ins;           // per inlet, into storage
};

struct perform_node {
    void* object;
    host_perform_routine perform;
    int64_t flags;
    void* user_data;
    object_block* block;
};

struct chain {
    int vector_size = 0;
    double sample_rate = 0;
    std::vector<std::shared_ptr<object_block>> blocks; // shared with the chain that replaces it
    std::vector<perform_node> nodes;                   // in the order installed
};

struct audio_object {
    void* object;
    int inlets;
    std::vector<signal_source> sources;
    uint64_t order = 0; // rank in the order of set-up: engine::objects is sorted by it
};

struct chain_handle {
    host_object ob;
};

struct engine {
    // Main thread only.
    std::vector<audio_object> objects; // in the order they were set up
    // The order of each object in `objects`, so that finding one is a hash and a binary search,
    // not a scan: creating and freeing K boxes stays linear in K.
    std::unordered_map<void*, uint64_t> object_order;
    uint64_t next_order = 0;
    double wanted_sample_rate = 44100.0;
    int wanted_vector_size = 64;
    bool running = false;
    double sample_rate = 44100.0;
    int vector_size = 64;
    int64_t virtual_frames = 0; // virtual time: frames delivered since the start
    int short_block = 0;        // virtual time: frames of the next block when it is short, else 0
    double origin_ms = 0;       // virtual time: host time of the start
    chain* building = nullptr;
    bool building_failed = false; // a routine could not be added for want of memory
    bool rebuild_requested = false;
    std::thread audio_thread;
    chain_handle* handle = nullptr;

    // Shared with the audio thread.
    std::atomic<chain*> active{nullptr};
    std::atomic<chain*> in_use{nullptr}; // the audio thread's hazard pointer
    std::atomic<int64_t> frames{0};
    std::atomic<bool> stop_audio{false};
    std::atomic<int64_t> perform_errors{0};
    // Set by the main thread while audio is stopped; read by whichever thread delivers blocks.
    std::atomic<bool> external_driver{false};
};

engine& eng() {
    static engine* e = new engine;
    return *e;
}

void dsp_add64(void* chain_object, void* object, host_perform_routine perform, int64_t flags, void* user_data);

void* chain_object() {
    engine& e = eng();
    if (e.handle == nullptr) {
        host_class* cls = internal_class("dspchain");
        host_class_add_method(cls, reinterpret_cast<host_method>(&dsp_add64), "dsp_add64", HOST_ARG_PRIVATE);
        e.handle = new chain_handle{host_object{cls, nullptr}};
        std::lock_guard lock(registry_mutex());
        add_entry_locked(e.handle, object_kind::audio_chain);
    }
    return e.handle;
}

void dsp_add64(void* chain_object_arg, void* object, host_perform_routine perform, int64_t flags, void* user_data) {
    engine& e = eng();
    if (chain_object_arg != e.handle || e.building == nullptr || perform == nullptr) {
        console_error(object, "dsp_add64: only during \"dsp64\", with the chain it was given and a routine");
        return;
    }
    for (auto& b : e.building->blocks) {
        if (b->object == object) {
            try { // called from the plug-in's "dsp64": no exception may go back through it
                e.building->nodes.push_back(perform_node{object, perform, flags, user_data, b.get()});
            } catch (const std::bad_alloc&) {
                e.building_failed = true;
            }
            return;
        }
    }
    console_error(object, "dsp_add64: not an audio object (host_dsp_setup was not called)");
}

chain* acquire_chain() {
    engine& e = eng();
    chain* c;
    do {
        c = e.active.load();
        e.in_use.store(c);
    } while (c != e.active.load());
    return c;
}

void release_chain() { eng().in_use.store(nullptr); }

// Runs one block of `frames` frames, at most the chain's vector size. Audio thread (or the main
// thread in virtual time): no locks, no allocation.
void process_block(chain* c, int frames) {
    engine& e = eng();
    int64_t first = e.frames.load(std::memory_order_relaxed);
    if (c != nullptr) {
        for (auto& b : c->blocks) {
            for (int i = 0; i < b->inlets; ++i) {
                double* out = b->ins[static_cast<size_t>(i)];
                try {
                    if (b->sources[static_cast<size_t>(i)])
                        b->sources[static_cast<size_t>(i)](out, frames, first);
                    else
                        std::fill(out, out + frames, 0.0);
                } catch (...) {
                    std::fill(out, out + frames, 0.0);
                    e.perform_errors.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        static double* no_outputs[1] = {nullptr};
        for (const perform_node& n : c->nodes) {
            try {
                n.perform(n.object, e.handle, n.block->ins.data(), n.block->inlets, no_outputs, 0, frames, n.flags,
                          n.user_data);
            } catch (...) {
                e.perform_errors.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    e.frames.store(first + frames, std::memory_order_release);
}

// Replaces the chain; the old one is freed once the audio thread has let go of it. Main thread.
void publish(chain* next) {
    engine& e = eng();
    chain* old = e.active.exchange(next);
    while (old != nullptr && e.in_use.load() == old) std::this_thread::yield();
    delete old;
}

std::shared_ptr<object_block> make_block(const audio_object& o, int vector_size) {
    auto b = std::make_shared<object_block>();
    b->object = o.object;
    b->inlets = o.inlets;
    b->sources = o.sources;
    b->storage.assign(static_cast<size_t>(o.inlets) * static_cast<size_t>(vector_size), 0.0);
    for (int i = 0; i < o.inlets; ++i)
        b->ins.push_back(b->storage.data() + static_cast<size_t>(i) * static_cast<size_t>(vector_size));
    b->ins.push_back(nullptr); // keeps ins.data() valid for objects without inlets
    return b;
}

audio_object* find_audio_object(void* object) {
    engine& e = eng();
    const auto known = e.object_order.find(object);
    if (known == e.object_order.end()) return nullptr;
    const auto at = std::lower_bound(e.objects.begin(), e.objects.end(), known->second,
                                     [](const audio_object& o, uint64_t order) { return o.order < order; });
    return at != e.objects.end() && at->order == known->second ? &*at : nullptr;
}

// Appends a newly set-up object; throws std::bad_alloc with nothing added.
void add_audio_object(void* object, int inlets) {
    engine& e = eng();
    const uint64_t order = e.next_order;
    e.object_order.emplace(object, order);
    try {
        e.objects.push_back(
            audio_object{object, inlets, std::vector<signal_source>(static_cast<size_t>(inlets)), order});
    } catch (...) {
        e.object_order.erase(object);
        throw;
    }
    ++e.next_order;
}

void build_and_publish();

// Asks every audio object for its routines ("dsp64") and publishes the new chain; on failure the
// running chain stays. Main thread.
void rebuild() {
    engine& e = eng();
    e.rebuild_requested = false;
    if (!e.running) return;
    try {
        build_and_publish();
    } catch (const std::bad_alloc&) {
        e.building = nullptr;
        console_error(nullptr, "audio: out of memory for the new chain; the previous one keeps running");
    }
}

void build_and_publish() {
    engine& e = eng();
    auto next = std::make_unique<chain>();
    next->vector_size = e.vector_size;
    next->sample_rate = e.sample_rate;
    for (const audio_object& o : e.objects) next->blocks.push_back(make_block(o, e.vector_size));
    void* handle = chain_object();
    std::vector<audio_object> objects = e.objects; // "dsp64" may set up or free audio objects
    e.building = next.get();
    e.building_failed = false;
    for (const audio_object& o : objects) {
        auto m = find_method(class_of(o.object), "dsp64");
        if (!m || m->arg_type != HOST_ARG_PRIVATE) continue;
        // One entry per signal inlet, then one per signal outlet, and no more: outlets made with
        // host_outlet_new carry messages only, so the table ends with the inlets' entries.
        std::vector<int16_t> counts(static_cast<size_t>(o.inlets), 0);
        for (int i = 0; i < o.inlets; ++i) counts[static_cast<size_t>(i)] = o.sources[static_cast<size_t>(i)] ? 1 : 0;
        using dsp64_fn = void (*)(void*, void*, int16_t*, double, int64_t, int64_t);
        try {
            reinterpret_cast<dsp64_fn>(m->fn)(o.object, handle, counts.data(), e.sample_rate, e.vector_size, 0);
        } catch (...) {
            console_error(o.object, "its \"dsp64\" method raised an exception");
        }
    }
    e.building = nullptr;
    if (e.building_failed) throw std::bad_alloc();
    // Objects freed while the chain was being built must not be run.
    auto gone = [&](void* object) { return find_audio_object(object) == nullptr; };
    std::erase_if(next->nodes, [&](const perform_node& n) { return gone(n.object); });
    std::erase_if(next->blocks, [&](const std::shared_ptr<object_block>& b) { return gone(b->object); });
    publish(next.release());
}

void request_rebuild() {
    engine& e = eng();
    if (!e.running || e.rebuild_requested) return;
    try {
        run_on_main(nullptr, [] { rebuild(); });
        e.rebuild_requested = true;
    } catch (const std::bad_alloc&) {
        console_error(nullptr, "audio: out of memory; the chain is rebuilt at the next change");
    }
}

// Blocks per wake-up of the runtime's own audio thread: as many as make up about a 256-frame
// buffer, as a sound card with a larger buffer than the vector size delivers them. Each wake-up
// costs the machine the same whatever it carries.
constexpr int frames_per_wake = 256;

int blocks_per_wake(int vector_size) { return std::max(1, frames_per_wake / std::max(vector_size, 1)); }

void audio_loop(double sample_rate, int vector_size) {
    engine& e = eng();
    using clock = std::chrono::steady_clock;
    const int per_wake = blocks_per_wake(vector_size);
    const auto period = std::chrono::duration<double>(vector_size / sample_rate);
    auto start = clock::now();
    int64_t k = 0;
    while (!e.stop_audio.load(std::memory_order_acquire)) {
        // A wake-up at the end of its last block's last frame, as the buffer of a card fills.
        auto due = start + std::chrono::duration_cast<clock::duration>(period * static_cast<double>(k + per_wake));
        std::this_thread::sleep_until(due);
        chain* c = acquire_chain();
        for (int b = 0; b < per_wake; ++b) process_block(c, vector_size);
        release_chain();
        k += per_wake;
        note_audio_arrival();
        // Far behind (a stalled machine): start pacing afresh rather than racing to catch up.
        if (clock::now() - due > std::chrono::seconds(1)) {
            start = clock::now();
            k = 0;
        }
    }
}

} // namespace

double next_virtual_block_time() {
    engine& e = eng();
    if (!e.running || time_mode() != clock_mode::virtual_time) return std::numeric_limits<double>::infinity();
    const int frames = e.short_block > 0 ? e.short_block : e.vector_size;
    return e.origin_ms + static_cast<double>(e.virtual_frames + frames) * 1000.0 / e.sample_rate;
}

void deliver_virtual_block() {
    engine& e = eng();
    const int frames = e.short_block > 0 ? e.short_block : e.vector_size;
    chain* c = acquire_chain();
    process_block(c, frames);
    release_chain();
    e.virtual_frames += frames;
    e.short_block = 0;
}

bool make_next_block_short(int frames) {
    engine& e = eng();
    if (!e.running || time_mode() != clock_mode::virtual_time || frames < 1 || frames > e.vector_size) return false;
    e.short_block = frames == e.vector_size ? 0 : frames;
    return true;
}

void stop_audio_thread() {
    engine& e = eng();
    if (!e.audio_thread.joinable()) return;
    e.stop_audio.store(true, std::memory_order_release);
    e.audio_thread.join();
    e.stop_audio.store(false, std::memory_order_release);
}

void remove_audio_object(void* object) {
    engine& e = eng();
    audio_object* found = find_audio_object(object);
    if (found == nullptr) return;
    e.objects.erase(e.objects.begin() + (found - e.objects.data()));
    e.object_order.erase(object);
    chain* current = e.active.load();
    if (current == nullptr) return;
    auto* next = new chain;
    next->vector_size = current->vector_size;
    next->sample_rate = current->sample_rate;
    for (auto& b : current->blocks)
        if (b->object != object) next->blocks.push_back(b);
    for (const perform_node& n : current->nodes)
        if (n.object != object) next->nodes.push_back(n);
    publish(next);
}

double audio_wake_period_ms() {
    engine& e = eng();
    if (!e.running || time_mode() != clock_mode::real_time) return 0;
    const int frames = e.external_driver.load(std::memory_order_acquire)
                           ? e.vector_size
                           : e.vector_size * blocks_per_wake(e.vector_size);
    return frames * 1000.0 / e.sample_rate;
}

bool set_external_driver(bool on) {
    engine& e = eng();
    if (e.running) return false;
    e.external_driver.store(on, std::memory_order_release);
    return true;
}

bool deliver_external_block(int frames) {
    engine& e = eng();
    if (!e.external_driver.load(std::memory_order_acquire)) return false;
    chain* c = acquire_chain();
    bool fits = c != nullptr && c->vector_size == frames;
    if (fits) process_block(c, frames);
    release_chain();
    if (time_mode() == clock_mode::real_time) note_audio_arrival();
    return fits;
}

} // namespace zelk::detail

using namespace zelk::detail;
using zelk::atom_list;
using zelk::signal_source;

extern "C" {

float host_sample_rate(void) {
    engine& e = eng();
    return static_cast<float>(e.running ? e.sample_rate : e.wanted_sample_rate);
}

int32_t host_vector_size(void) {
    engine& e = eng();
    return e.running ? e.vector_size : e.wanted_vector_size;
}

void host_dsp_setup(void* object, int32_t signal_inlets) {
    if (!main_thread_or_error("host_dsp_setup")) return;
    if (!is_live(object, object_kind::instance) || signal_inlets < 0 || signal_inlets > 1024) {
        console_error(is_live_any(object) ? object : nullptr,
                      "host_dsp_setup: needs a live object and 0 to 1024 signal inlets");
        return;
    }
    if (audio_object* o = find_audio_object(object)) {
        o->inlets = signal_inlets;
        o->sources.resize(static_cast<size_t>(signal_inlets));
    } else {
        add_audio_object(object, signal_inlets);
    }
    // A running engine takes the newcomer in once its creation is over.
    request_rebuild();
}

void host_dsp_free(void* object) {
    if (main_thread_or_error("host_dsp_free")) remove_audio_object(object);
}

void host_box_dsp_free(void* object) {
    if (main_thread_or_error("host_box_dsp_free")) remove_audio_object(object);
}

} // extern "C"

namespace zelk {

int inlet_count(void* object) {
    if (!main_thread_or_error("inlet_count")) return 0;
    const audio_object* o = find_audio_object(object);
    return o ? o->inlets : 0;
}

void set_sample_rate(double hz) {
    if (!(hz >= 1.0 && hz <= 10e6)) {
        detail::console_error(nullptr,
                              "set_sample_rate: " + std::to_string(hz) + " Hz is out of range (1 to 10000000)");
        return;
    }
    eng().wanted_sample_rate = hz;
}

void set_vector_size(int frames) {
    if (frames < 1 || frames > 16384) {
        detail::console_error(nullptr,
                              "set_vector_size: " + std::to_string(frames) + " frames is out of range (1 to 16384)");
        return;
    }
    eng().wanted_vector_size = frames;
}

void connect_signal(void* object, int inlet, signal_source source) {
    if (!main_thread_or_error("connect_signal")) return;
    audio_object* o = find_audio_object(object);
    if (o == nullptr || inlet < 0 || inlet >= o->inlets) {
        detail::console_error(detail::is_live_any(object) ? object : nullptr,
                              "connect_signal: no signal inlet " + std::to_string(inlet));
        return;
    }
    o->sources[static_cast<size_t>(inlet)] = std::move(source);
    // A patch edit rebuilds a running chain, so the object learns of it in "dsp64" at once.
    if (eng().running) rebuild();
}

void disconnect_signal(void* object, int inlet) { connect_signal(object, inlet, signal_source()); }

signal_source buffer_source(std::vector<double> samples) {
    struct state {
        std::vector<double> samples;
        int64_t start = -1; // the stream frame it was first asked for
    };
    auto s = std::make_shared<state>();
    s->samples = std::move(samples);
    return [s](double* out, int frames, int64_t first_frame) {
        if (s->start < 0) s->start = first_frame;
        int64_t n = static_cast<int64_t>(s->samples.size());
        for (int i = 0; i < frames; ++i) {
            int64_t k = first_frame - s->start + i;
            out[i] = (k >= 0 && k < n) ? s->samples[static_cast<size_t>(k)] : 0.0;
        }
    };
}

void dsp_start() {
    if (!detail::main_thread_or_error("dsp_start")) return;
    engine& e = eng();
    if (e.running && (e.sample_rate != e.wanted_sample_rate || e.vector_size != e.wanted_vector_size)) dsp_stop();
    if (e.running) {
        detail::rebuild();
        return;
    }
    e.sample_rate = e.wanted_sample_rate;
    e.vector_size = e.wanted_vector_size;
    e.virtual_frames = 0;
    e.short_block = 0;
    e.origin_ms = detail::host_now_ms();
    e.running = true;
    detail::rebuild();
    if (detail::time_mode() == clock_mode::real_time && !e.external_driver.load(std::memory_order_acquire))
        e.audio_thread = std::thread(detail::audio_loop, e.sample_rate, e.vector_size);
}

void dsp_stop() {
    if (!detail::main_thread_or_error("dsp_stop")) return;
    engine& e = eng();
    if (!e.running) return;
    detail::stop_audio_thread();
    e.running = false;
    detail::publish(nullptr);
    int64_t errors = e.perform_errors.exchange(0);
    if (errors > 0)
        detail::console_error(nullptr,
                              "audio: " + std::to_string(errors) + " perform or source calls raised an exception");
}

bool dsp_running() { return eng().running; }

int audio_blocks_per_wake() { return detail::blocks_per_wake(eng().vector_size); }

int64_t frames_processed() { return eng().frames.load(std::memory_order_acquire); }

} // namespace zelk
