// pd_scheduler.cpp -- clocks, queue elements and deferred calls on Pd's scheduler.
//
// Pd has one logical thread: its scheduler fires clocks in logical time, then runs a DSP tick.
// The plug-in's scheduler role is a Pd clock per host clock. Its main role is one work list run
// from a Pd clock set at no delay: Pd fires clocks due at the same logical time in the order they
// were set, so a queue element set by a clock runs after that clock's routine (and after every
// other clock already due then), and never inside a DSP tick, which Pd runs only between clocks.
#include "hosts/pd/pd_scheduler.h"

#include "host/platform.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"

#include <cmath>
#include <deque>
#include <memory>
#include <new>

namespace norv_pd {

namespace {

using host_kit::console_error;
using host_kit::object_kind;

struct clock_record {
    host_object ob;
    void* owner = nullptr;
    host_clock_routine routine = nullptr;
    t_clock* pd_clock = nullptr;
    bool orphaned = false; // its owner is gone: it never fires again
};

struct queue_record {
    host_object ob;
    void* owner = nullptr;
    host_queue_routine routine = nullptr;
    bool pending = false;
    bool orphaned = false;
};

struct work_item {
    bool queue_run = false;
    void* target = nullptr;  // the queue element, or the object of a deferred call (may be null)
    uint64_t generation = 0; // of target when requested; a different one means it was freed
    host_defer_routine routine = nullptr;
    void* data = nullptr;
    host_kit::atom_list args;
};

struct scheduler_state {
    std::deque<work_item> work; // main-thread work in the order requested
    t_clock* work_clock = nullptr;
    bool work_clock_set = false;
    clock_record* firing = nullptr; // the clock whose routine runs now (null once it is freed)
    int clock_depth = 0;            // > 0 inside a clock routine
    double origin_ms = 0;           // logical time when the library was set up
};

scheduler_state& sched() {
    static scheduler_state* s = new scheduler_state;
    return *s;
}

host_class* clock_class() {
    static host_class* c = host_kit::internal_class("clock");
    return c;
}

host_class* queue_class() {
    static host_class* c = host_kit::internal_class("qelem");
    return c;
}

bool in_block(void* p, void* object, int64_t size) {
    auto* b = static_cast<unsigned char*>(object);
    auto* q = static_cast<unsigned char*>(p);
    return q >= b && q < b + size;
}

template <class Record>
Record* live_record(void* p, object_kind kind) {
    std::lock_guard lock(host_kit::registry_mutex());
    return host_kit::find_entry_locked(p, kind) != nullptr ? static_cast<Record*>(p) : nullptr;
}

bool still_there(void* target, uint64_t generation) {
    std::lock_guard lock(host_kit::registry_mutex());
    host_kit::object_entry* e = host_kit::find_entry_locked(target);
    return e != nullptr && e->generation == generation && !e->freeing;
}

void run_work(void*);

void push_work(work_item item) {
    scheduler_state& s = sched();
    s.work.push_back(std::move(item));
    if (!s.work_clock_set) {
        if (s.work_clock == nullptr)
            s.work_clock = clock_new(nullptr, reinterpret_cast<t_method>(reinterpret_cast<void (*)()>(&run_work)));
        s.work_clock_set = true;
        clock_delay(s.work_clock, 0);
    }
}

// The main role: every queued item in order, with what they queue joining the end.
void run_work(void*) {
    scheduler_state& s = sched();
    s.work_clock_set = false;
    while (!s.work.empty()) {
        work_item item = std::move(s.work.front());
        s.work.pop_front();
        if (item.target != nullptr && !still_there(item.target, item.generation)) continue;
        if (item.queue_run) {
            auto* q = static_cast<queue_record*>(item.target);
            if (!q->pending || q->orphaned) continue;
            q->pending = false;
            host_queue_routine routine = q->routine;
            void* owner = q->owner;
            routine(owner); // may free the queue element
        } else {
            item.routine(item.target, item.data, static_cast<int32_t>(item.args.size()),
                         item.args.empty() ? nullptr : item.args.data());
        }
        relay_console();
    }
}

void fire_clock(clock_record* c) {
    scheduler_state& s = sched();
    if (c->orphaned) return;
    clock_record* outer = s.firing;
    s.firing = c;
    ++s.clock_depth;
    host_clock_routine routine = c->routine;
    void* owner = c->owner;
    routine(owner); // may free the clock: `c` is not touched after this
    --s.clock_depth;
    s.firing = outer;
    relay_console();
}

template <class Record, class Routine>
Record* new_owned_record(host_class* cls, object_kind kind, void* owner, Routine routine, const char* what) {
    if (routine == nullptr) {
        console_error(nullptr, std::string(what) + ": needs a routine");
        return nullptr;
    }
    auto r = std::make_unique<Record>();
    r->ob.cls = cls;
    r->owner = owner;
    r->routine = routine;
    std::lock_guard lock(host_kit::registry_mutex());
    host_kit::add_entry_locked(r.get(), kind);
    return r.release();
}

} // namespace

void start_scheduler() { sched().origin_ms = clock_getlogicaltime(); }

double now_ms() { return clock_gettimesince(sched().origin_ms); }

void orphan_owned_work(void* object, int64_t size) {
    std::vector<void*> clocks, queues;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        clocks = host_kit::objects_of_kind_locked(object_kind::clock);
        queues = host_kit::objects_of_kind_locked(object_kind::queue);
    }
    for (void* p : clocks) {
        auto* c = static_cast<clock_record*>(p);
        if (!in_block(c->owner, object, size)) continue;
        clock_unset(c->pd_clock);
        c->orphaned = true;
    }
    for (void* p : queues) {
        auto* q = static_cast<queue_record*>(p);
        if (!in_block(q->owner, object, size)) continue;
        q->pending = false;
        q->orphaned = true;
    }
}

void free_owned_work(void* object, int64_t size) {
    orphan_owned_work(object, size);
    std::vector<void*> clocks, queues;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        for (void* p : host_kit::objects_of_kind_locked(object_kind::clock))
            if (in_block(static_cast<clock_record*>(p)->owner, object, size)) clocks.push_back(p);
        for (void* p : host_kit::objects_of_kind_locked(object_kind::queue))
            if (in_block(static_cast<queue_record*>(p)->owner, object, size)) queues.push_back(p);
    }
    for (void* c : clocks) free_clock(c);
    for (void* q : queues) free_queue(q);
}

void free_clock(void* clock) {
    auto* c = live_record<clock_record>(clock, object_kind::clock);
    if (c == nullptr) return;
    if (sched().firing == c) sched().firing = nullptr;
    clock_free(c->pd_clock); // unsets it; harmless from inside its own routine
    {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::remove_entry_locked(c);
    }
    delete c;
}

void free_queue(void* queue) {
    auto* q = live_record<queue_record>(queue, object_kind::queue);
    if (q == nullptr) return;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::remove_entry_locked(q); // work items of it see the entry gone and drop the run
    }
    delete q;
}

} // namespace norv_pd

using namespace norv_pd;

extern "C" {

void* host_clock_new(void* owner, host_clock_routine routine) {
    try {
        auto* c = new_owned_record<clock_record>(clock_class(), object_kind::clock, owner, routine, "host_clock_new");
        if (c != nullptr)
            c->pd_clock = clock_new(c, reinterpret_cast<t_method>(reinterpret_cast<void (*)()>(&fire_clock)));
        return c;
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_clock_new: out of memory");
        return nullptr;
    }
}

// Re-armed from a clock routine, a clock fires at least a millisecond later (as zelk's scheduler
// has it), so that a periodic clock with a tiny interval cannot hold Pd's logical time still.
void host_clock_delay_ms(void* clock, double milliseconds) {
    // A periodic clock re-arms itself from its own routine at every tick: the clock firing now is
    // live (freeing it clears `firing`), so it needs no look-up in the registry.
    scheduler_state& s = sched();
    auto* c =
        s.firing != nullptr && s.firing == clock ? s.firing : live_record<clock_record>(clock, object_kind::clock);
    if (c == nullptr) {
        host_kit::console_error(nullptr, "host_clock_delay_ms: not a live clock");
        return;
    }
    if (c->orphaned) return;
    double delay = (std::isnan(milliseconds) || milliseconds < 0) ? 0.0 : milliseconds;
    if (s.clock_depth > 0 && (!(delay > 0) || (s.firing == c && delay < 1.0))) delay = 1.0;
    clock_delay(c->pd_clock, delay);
}

void host_clock_unset(void* clock) {
    if (auto* c = live_record<clock_record>(clock, object_kind::clock)) clock_unset(c->pd_clock);
}

void* host_queue_new(void* owner, host_queue_routine routine) {
    try {
        return new_owned_record<queue_record>(queue_class(), object_kind::queue, owner, routine, "host_queue_new");
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_queue_new: out of memory");
        return nullptr;
    }
}

void host_queue_set(void* queue) {
    uint64_t generation = 0;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::object_entry* e = host_kit::find_entry_locked(queue, host_kit::object_kind::queue);
        if (e == nullptr) {
            generation = 0;
            queue = nullptr;
        } else {
            generation = e->generation;
        }
    }
    if (queue == nullptr) {
        host_kit::console_error(nullptr, "host_queue_set: not a live queue element");
        return;
    }
    auto* q = static_cast<queue_record*>(queue);
    if (q->pending || q->orphaned) return; // coalesces into the run already requested
    try {
        work_item item;
        item.queue_run = true;
        item.target = q;
        item.generation = generation;
        push_work(std::move(item));
        q->pending = true;
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_queue_set: out of memory; the run is not requested");
    }
}

void host_queue_free(void* queue) { free_queue(queue); }

void host_defer(void* object, host_defer_routine routine, void* data, int32_t argc, const host_atom* argv) {
    if (routine == nullptr || argc < 0 || (argc > 0 && argv == nullptr)) {
        host_kit::console_error(object, "host_defer: needs a routine and a valid argument list");
        return;
    }
    uint64_t generation = 0;
    if (object != nullptr) {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::object_entry* e = host_kit::find_entry_locked(object);
        if (e == nullptr || e->freeing)
            object = reinterpret_cast<void*>(-1);
        else
            generation = e->generation;
    }
    if (object == reinterpret_cast<void*>(-1)) {
        host_kit::console_error(nullptr, "host_defer: the object is not live; the call is dropped");
        return;
    }
    try {
        work_item item;
        item.target = object;
        item.generation = generation;
        item.routine = routine;
        item.data = data;
        item.args.assign(argv, argv + argc);
        push_work(std::move(item));
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_defer: out of memory; the call is dropped");
    }
}

// Everything that reaches a plug-in in Pd comes from Pd's scheduler, under its lock: the one
// logical thread that is main, scheduler and audio thread at once.
int32_t host_is_main_thread(void) { return 1; }

// The platform counter follows Pd's logical time, as zelk's follows virtual time: a scope's trail
// fades by the time the patch lives, however fast -batch runs it.
int64_t platform_monotonic_counter(void) { return static_cast<int64_t>(std::llround(norv_pd::now_ms() * 1e6)); }

int64_t platform_monotonic_frequency(void) { return 1000000000; }

} // extern "C"
