// pd_scheduler.cpp -- clocks, queue elements and deferred calls on Pd's scheduler.
//
// Pd has one logical thread: its scheduler fires clocks in logical time, then runs a DSP tick.
// The plug-in's scheduler role is a Pd clock per host clock. Its main role is one work list run
// from a Pd clock set at no delay: Pd fires clocks due at the same logical time in the order they
// were set, so a queue element set by a clock runs after that clock's routine (and after every
// other clock already due then), and never inside a DSP tick, which Pd runs only between clocks.
//
// A box's drain clock re-arms itself and sets its queue element every millisecond, so those calls
// cost nothing they need not: clock and queue records live in pools that recognise a handle by
// its address alone (no look-up in the host's table, no lock), the work list keeps the room it
// grew to, and only Pd's thread touches either. A thread of a plug-in's own (host.h lets any
// thread set a clock or a queue element, or defer a call) never touches Pd's scheduler, which is
// not for other threads: its requests wait in a locked inbox that Pd's thread serves.
#include "hosts/pd/pd_scheduler.h"

#include "host/platform.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/fifo_ring.h"
#include "host_kit/record_pool.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <s_stuff.h>
}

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
    uint64_t generation = 0; // its registry entry's: a run requested of it names it
};

struct work_item {
    bool queue_run = false;
    void* target = nullptr;  // the queue element, or the object of a deferred call (may be null)
    uint64_t generation = 0; // of target when requested; a different one means it was freed
    host_defer_routine routine = nullptr;
    void* data = nullptr;
    host_kit::atom_list args;
};

// A request from a thread that is not Pd's, served by Pd's thread in the order it came.
struct foreign_request {
    enum class kind { clock_delay, clock_unset, queue_set, work } k = kind::work;
    void* handle = nullptr;
    double milliseconds = 0;
    work_item item; // kind::work: a deferred call, its object's generation taken when it was made
};

// Room for a million clocks and as many queue elements: address space, of which a page is taken
// only as the slots on it are first used. A freed one is handed out again behind 4096 others, so
// that a stale handle meets a refusal rather than a stranger.
constexpr std::size_t pool_capacity = std::size_t{1} << 20;
constexpr std::size_t pool_quarantine = 4096;

// Pd's thread only, but for the inbox.
struct scheduler_state {
    host_kit::record_pool<clock_record> clocks{pool_capacity, pool_quarantine};
    host_kit::record_pool<queue_record> queues{pool_capacity, pool_quarantine};
    host_kit::fifo_ring<work_item> work; // main-thread work in the order requested
    t_clock* work_clock = nullptr;
    bool work_clock_set = false;
    clock_record* firing = nullptr; // the clock whose routine runs now (null once it is freed)
    int clock_depth = 0;            // > 0 inside a clock routine
    double origin_ms = 0;           // logical time when the library was set up

    pthread_t pd_thread{};                    // the thread the library was set up on
    std::atomic<unsigned long> dsp_thread{0}; // the thread that last ran a DSP tick of a box

    std::mutex inbox_lock;
    std::vector<foreign_request> inbox; // guarded by inbox_lock
    std::vector<foreign_request> serving;
    std::atomic<bool> inbox_waiting{false};
    int wake_read = -1, wake_write = -1; // a pipe: a byte means "look"
    bool wake_polled = false;            // Pd's scheduler polls the pipe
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

bool still_there(void* target, uint64_t generation) {
    std::lock_guard lock(host_kit::registry_mutex());
    host_kit::object_entry* e = host_kit::find_entry_locked(target);
    return e != nullptr && e->generation == generation && !e->freeing;
}

void run_work(void*);
void serve_foreign_requests();
void on_wake_pipe(void*, int fd);

void push_work(work_item&& item) {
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
    serve_foreign_requests();
    while (!s.work.empty()) {
        work_item item = s.work.pop_front();
        if (item.queue_run) {
            // The slot is refused once freed and handed out again only far later, and then with
            // another generation: a run requested of a freed element is dropped.
            queue_record* q = s.queues.find(item.target);
            if (q == nullptr || q->generation != item.generation || !q->pending || q->orphaned) continue;
            q->pending = false;
            host_queue_routine routine = q->routine;
            void* owner = q->owner;
            routine(owner); // may free the queue element
        } else {
            if (item.target != nullptr && !still_there(item.target, item.generation)) continue;
            item.routine(item.target, item.data, static_cast<int32_t>(item.args.size()),
                         item.args.empty() ? nullptr : item.args.data());
        }
        relay_console();
    }
}

// Pd hands back the record the clock was made with: live by construction (freeing the record
// frees its Pd clock).
void fire_clock(clock_record* c) {
    scheduler_state& s = sched();
    serve_foreign_requests();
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
Record* new_owned_record(host_kit::record_pool<Record>& pool, host_class* cls, object_kind kind, void* owner,
                         Routine routine, const char* what) {
    if (routine == nullptr) {
        console_error(nullptr, std::string(what) + ": needs a routine");
        return nullptr;
    }
    Record* r = pool.acquire();
    if (r == nullptr) throw std::bad_alloc();
    r->ob.cls = cls;
    r->owner = owner;
    r->routine = routine;
    try {
        std::lock_guard lock(host_kit::registry_mutex());
        const uint64_t generation = host_kit::add_entry_locked(r, kind);
        if constexpr (requires { r->generation; }) r->generation = generation;
    } catch (...) {
        pool.release(r);
        throw;
    }
    return r;
}

void delay_clock(void* clock, double milliseconds) {
    // A periodic clock re-arms itself from its own routine at every tick: the clock firing now is
    // live (freeing it clears `firing`), so it needs no look-up at all.
    scheduler_state& s = sched();
    clock_record* c = s.firing != nullptr && s.firing == clock ? s.firing : s.clocks.find(clock);
    if (c == nullptr) {
        host_kit::console_error(nullptr, "host_clock_delay_ms: not a live clock");
        return;
    }
    if (c->orphaned) return;
    double delay = (std::isnan(milliseconds) || milliseconds < 0) ? 0.0 : milliseconds;
    // Re-armed from a clock routine, a clock fires at least a millisecond later (as zelk's
    // scheduler has it), so that a periodic clock with a tiny interval cannot hold Pd's logical
    // time still.
    if (s.clock_depth > 0 && (!(delay > 0) || (s.firing == c && delay < 1.0))) delay = 1.0;
    clock_delay(c->pd_clock, delay);
}

void unset_clock(void* clock) {
    if (clock_record* c = sched().clocks.find(clock)) clock_unset(c->pd_clock);
}

void set_queue(void* queue) {
    queue_record* q = sched().queues.find(queue);
    if (q == nullptr) {
        host_kit::console_error(nullptr, "host_queue_set: not a live queue element");
        return;
    }
    if (q->pending || q->orphaned) return; // coalesces into the run already requested
    try {
        work_item item;
        item.queue_run = true;
        item.target = q;
        item.generation = q->generation;
        push_work(std::move(item));
        q->pending = true;
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_queue_set: out of memory; the run is not requested");
    }
}

bool on_pd_thread() {
    const pthread_t self = pthread_self();
    scheduler_state& s = sched();
    return pthread_equal(self, s.pd_thread) != 0 ||
           static_cast<unsigned long>(self) == s.dsp_thread.load(std::memory_order_relaxed);
}

// From a thread that is not Pd's: the request waits for Pd's thread, which is woken through the
// pipe when it sleeps (once Pd polls it) and otherwise looks at its next clock or work run. Never blocks for long:
// the lock is held only to append. Dropped, with an error, only when there is no memory for it.
void send_to_pd(foreign_request&& request, const char* what) {
    scheduler_state& s = sched();
    bool wake = false;
    try {
        std::lock_guard lock(s.inbox_lock);
        s.inbox.push_back(std::move(request));
        wake = !s.inbox_waiting.exchange(true, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, std::string(what) + ": out of memory; the request is dropped");
        return;
    }
    if (wake && s.wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(s.wake_write, &byte, 1); // a full pipe already wakes Pd
    }
}

// Pd's thread: what other threads asked for, in the order they asked.
void serve_foreign_requests() {
    scheduler_state& s = sched();
    if (!s.inbox_waiting.load(std::memory_order_acquire)) return;
    {
        std::lock_guard lock(s.inbox_lock);
        s.inbox.swap(s.serving);
        s.inbox_waiting.store(false, std::memory_order_relaxed);
    }
    for (foreign_request& r : s.serving) {
        switch (r.k) {
        case foreign_request::kind::clock_delay:
            delay_clock(r.handle, r.milliseconds);
            break;
        case foreign_request::kind::clock_unset:
            unset_clock(r.handle);
            break;
        case foreign_request::kind::queue_set:
            set_queue(r.handle);
            break;
        case foreign_request::kind::work:
            try {
                push_work(std::move(r.item));
            } catch (const std::bad_alloc&) {
                host_kit::console_error(nullptr, "host_defer: out of memory; the call is dropped");
            }
            break;
        }
    }
    s.serving.clear();
    // Pd polls its descriptors with a select() at every tick once it has one, where -nogui has
    // none: the pipe is handed to Pd only once a thread of a plug-in has shown up, so that a
    // patch without one pays nothing for it. Until then requests wait for the next clock of any
    // box or the next run of the work list.
    if (!s.wake_polled && s.wake_read >= 0) {
        sys_addpollfn(s.wake_read, &on_wake_pipe, nullptr);
        s.wake_polled = true;
    }
    relay_console();
}

void on_wake_pipe(void*, int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {}
    serve_foreign_requests();
}

} // namespace

void start_scheduler() {
    scheduler_state& s = sched();
    s.origin_ms = clock_getlogicaltime();
    s.pd_thread = pthread_self();
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        s.wake_read = fds[0];
        s.wake_write = fds[1];
    } else {
        pd_error(nullptr, "norv: no pipe to wake Pd (%s): requests from other threads wait for a clock",
                 strerror(errno));
    }
}

void note_dsp_thread() {
    sched().dsp_thread.store(static_cast<unsigned long>(pthread_self()), std::memory_order_relaxed);
}

bool is_pd_thread() { return on_pd_thread(); }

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
    scheduler_state& s = sched();
    clock_record* c = s.clocks.find(clock);
    if (c == nullptr) return;
    if (s.firing == c) s.firing = nullptr;
    clock_free(c->pd_clock); // unsets it; harmless from inside its own routine
    {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::remove_entry_locked(c);
    }
    s.clocks.release(c);
}

void free_queue(void* queue) {
    scheduler_state& s = sched();
    queue_record* q = s.queues.find(queue);
    if (q == nullptr) return;
    {
        std::lock_guard lock(host_kit::registry_mutex());
        host_kit::remove_entry_locked(q);
    }
    s.queues.release(q); // a run requested of it finds the slot free, or another generation's
}

} // namespace norv_pd

using namespace norv_pd;

extern "C" {

void* host_clock_new(void* owner, host_clock_routine routine) {
    try {
        auto* c = new_owned_record(sched().clocks, clock_class(), object_kind::clock, owner, routine, "host_clock_new");
        if (c != nullptr)
            c->pd_clock = clock_new(c, reinterpret_cast<t_method>(reinterpret_cast<void (*)()>(&fire_clock)));
        return c;
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_clock_new: out of memory");
        return nullptr;
    }
}

void host_clock_delay_ms(void* clock, double milliseconds) {
    if (on_pd_thread()) return delay_clock(clock, milliseconds);
    foreign_request r;
    r.k = foreign_request::kind::clock_delay;
    r.handle = clock;
    r.milliseconds = milliseconds;
    send_to_pd(std::move(r), "host_clock_delay_ms");
}

void host_clock_unset(void* clock) {
    if (on_pd_thread()) return unset_clock(clock);
    foreign_request r;
    r.k = foreign_request::kind::clock_unset;
    r.handle = clock;
    send_to_pd(std::move(r), "host_clock_unset");
}

void* host_queue_new(void* owner, host_queue_routine routine) {
    try {
        return new_owned_record(sched().queues, queue_class(), object_kind::queue, owner, routine, "host_queue_new");
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_queue_new: out of memory");
        return nullptr;
    }
}

void host_queue_set(void* queue) {
    if (on_pd_thread()) return set_queue(queue);
    foreign_request r;
    r.k = foreign_request::kind::queue_set;
    r.handle = queue;
    send_to_pd(std::move(r), "host_queue_set");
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
        if (on_pd_thread()) return push_work(std::move(item));
        foreign_request r;
        r.item = std::move(item);
        send_to_pd(std::move(r), "host_defer");
    } catch (const std::bad_alloc&) {
        host_kit::console_error(nullptr, "host_defer: out of memory; the call is dropped");
    }
}

// Pd calls in on its scheduler's thread (and, when its audio drives the scheduler, on the thread
// that runs its DSP ticks), under its lock: that is the main thread. A plug-in's own thread is not.
int32_t host_is_main_thread(void) { return on_pd_thread() ? 1 : 0; }

// The platform counter follows Pd's logical time, as zelk's follows virtual time: a scope's trail
// fades by the time the patch lives, however fast -batch runs it.
int64_t platform_monotonic_counter(void) { return static_cast<int64_t>(std::llround(norv_pd::now_ms() * 1e6)); }

int64_t platform_monotonic_frequency(void) { return 1000000000; }

} // extern "C"
