// scheduler.cpp -- clocks, queue elements, deferred calls, and their two drivers.
#include "scheduler.h"

#include "audio.h"
#include "classes.h"
#include "console.h"
#include "host_time.h"
#include "registry.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <set>
#include <thread>
#include <tuple>

namespace zelk::detail {

namespace {

struct clock_record {
    host_object ob;
    void* owner = nullptr;
    host_clock_routine routine = nullptr;
    bool pending = false;
    bool orphaned = false; // its owner is gone: it never fires again
    double due = 0;
    uint64_t seq = 0;
};

struct queue_record {
    host_object ob;
    void* owner = nullptr;
    host_queue_routine routine = nullptr;
    bool pending = false;
    bool orphaned = false;
};

struct work_item {
    enum class kind { queue_run, deferred, internal } k = kind::internal;
    void* target = nullptr;  // the queue element, or the object of a deferred call (may be null)
    uint64_t generation = 0; // of target when requested; a different one means it was freed
    host_defer_routine routine = nullptr;
    void* data = nullptr;
    zelk::atom_list args;
    std::function<void()> fn;
};

// Everything below is guarded by registry_mutex().
struct scheduler_state {
    // Pending clocks by due time; ties keep the order in which they were set.
    std::set<std::tuple<double, uint64_t, clock_record*>> clocks;
    uint64_t next_seq = 0;
    std::deque<work_item> work; // main-thread work in the order requested
    clock_record* firing = nullptr;
    std::thread::id firing_thread;
    std::condition_variable clock_cv;  // wakes the scheduler thread
    std::condition_variable main_cv;   // wakes run_for
    std::condition_variable firing_cv; // a clock routine returned
    std::thread scheduler_thread;
    bool stop_scheduler = false;
};

scheduler_state& sched() {
    static scheduler_state* s = new scheduler_state;
    return *s;
}

// While a clock routine runs: its due time. Re-arming from the routine counts from there, so a
// periodic clock keeps its period however late its thread woke.
thread_local double clock_time = std::numeric_limits<double>::quiet_NaN();
constexpr double max_clock_lag_ms = 50.0;

host_class* clock_class() {
    static host_class* c = internal_class("clock");
    return c;
}

host_class* queue_class() {
    static host_class* c = internal_class("qelem");
    return c;
}

void unschedule_locked(clock_record* c) {
    if (c->pending) sched().clocks.erase({c->due, c->seq, c});
    c->pending = false;
}

// Fires the earliest clock due at or before `up_to`; false when there is none.
bool fire_one_clock(double up_to) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    if (s.clocks.empty() || std::get<0>(*s.clocks.begin()) > up_to) return false;
    auto [due, seq, c] = *s.clocks.begin();
    s.clocks.erase(s.clocks.begin());
    c->pending = false;
    s.firing = c;
    s.firing_thread = std::this_thread::get_id();
    host_clock_routine routine = c->routine;
    void* owner = c->owner;
    lock.unlock();
    clock_time = due;
    try {
        routine(owner);
    } catch (...) {
        console_error(nullptr, "a clock routine raised an exception");
    }
    clock_time = std::numeric_limits<double>::quiet_NaN();
    lock.lock();
    s.firing = nullptr;
    s.firing_cv.notify_all();
    return true;
}

bool still_there_locked(void* target, uint64_t generation) {
    object_entry* e = find_entry_locked(target);
    return e != nullptr && e->generation == generation && !e->freeing;
}

// Runs the oldest main-thread work item; false when there is none.
bool run_one_work() {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    if (s.work.empty()) return false;
    work_item item = std::move(s.work.front());
    s.work.pop_front();
    host_queue_routine queue_routine = nullptr;
    void* queue_owner = nullptr;
    bool run = item.target == nullptr || still_there_locked(item.target, item.generation);
    if (run && item.k == work_item::kind::queue_run) {
        auto* q = static_cast<queue_record*>(item.target);
        run = q->pending && !q->orphaned;
        q->pending = false; // a request from here on asks for another run
        queue_routine = q->routine;
        queue_owner = q->owner;
    }
    lock.unlock();
    if (!run) return true;
    try {
        switch (item.k) {
        case work_item::kind::queue_run: queue_routine(queue_owner); break;
        case work_item::kind::deferred:
            item.routine(item.target, item.data, static_cast<int32_t>(item.args.size()),
                         item.args.empty() ? nullptr : item.args.data());
            break;
        case work_item::kind::internal: item.fn(); break;
        }
    } catch (...) {
        console_error(item.k == work_item::kind::deferred ? item.target : nullptr,
                      "main-thread work raised an exception");
    }
    return true;
}

void push_work_locked(work_item item) {
    sched().work.push_back(std::move(item));
    sched().main_cv.notify_one();
}

void scheduler_loop() {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    while (!s.stop_scheduler) {
        if (s.clocks.empty()) {
            s.clock_cv.wait(lock);
            continue;
        }
        double due = std::get<0>(*s.clocks.begin());
        double now = host_now_ms();
        if (due > now) {
            s.clock_cv.wait_for(lock, std::chrono::duration<double, std::milli>(due - now));
            continue;
        }
        lock.unlock();
        fire_one_clock(now);
        lock.lock();
    }
}

void stop_scheduler_thread() {
    scheduler_state& s = sched();
    {
        std::lock_guard lock(registry_mutex());
        if (!s.scheduler_thread.joinable()) return;
        s.stop_scheduler = true;
        s.clock_cv.notify_all();
    }
    s.scheduler_thread.join();
    std::lock_guard lock(registry_mutex());
    s.stop_scheduler = false;
}

// Joins the host's threads before the process tears down the code they run.
struct thread_guard {
    ~thread_guard() {
        stop_audio_thread();
        stop_scheduler_thread();
    }
};

void start_scheduler_thread() {
    static thread_guard guard;
    std::lock_guard lock(registry_mutex());
    if (!sched().scheduler_thread.joinable()) sched().scheduler_thread = std::thread(scheduler_loop);
}

// A clock or queue element of `owner`, entered into the registry; null, with `refusal` on the
// console, when there is no routine.
template <class Record, class Routine>
Record* new_owned_record(host_class* cls, object_kind kind, void* owner, Routine routine, const char* refusal) {
    if (routine == nullptr) {
        console_error(nullptr, refusal);
        return nullptr;
    }
    auto* r = new Record;
    r->ob.cls = cls;
    r->owner = owner;
    r->routine = routine;
    std::lock_guard lock(registry_mutex());
    add_entry_locked(r, kind);
    return r;
}

template <class Record>
Record* live_record_locked(void* p, object_kind kind) {
    return find_entry_locked(p, kind) != nullptr ? static_cast<Record*>(p) : nullptr;
}

bool in_block(void* p, void* object, int64_t size) {
    auto* b = static_cast<unsigned char*>(object);
    auto* q = static_cast<unsigned char*>(p);
    return q >= b && q < b + size;
}

void process_point(double t) {
    while (fire_one_clock(t)) {}
    while (run_one_work()) {}
}

} // namespace

void orphan_owned_work(void* object, int64_t size) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    std::vector<clock_record*> mine;
    for (void* p : objects_of_kind_locked(object_kind::clock)) {
        auto* c = static_cast<clock_record*>(p);
        if (!in_block(c->owner, object, size)) continue;
        unschedule_locked(c);
        c->orphaned = true;
        mine.push_back(c);
    }
    for (void* p : objects_of_kind_locked(object_kind::queue)) {
        auto* q = static_cast<queue_record*>(p);
        if (!in_block(q->owner, object, size)) continue;
        q->pending = false;
        q->orphaned = true;
    }
    auto firing_mine = [&] {
        if (s.firing == nullptr || s.firing_thread == std::this_thread::get_id()) return false;
        for (clock_record* c : mine)
            if (c == s.firing) return true;
        return false;
    };
    s.firing_cv.wait(lock, [&] { return !firing_mine(); });
}

void free_clock(void* clock) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    auto* c = live_record_locked<clock_record>(clock, object_kind::clock);
    if (c == nullptr) return;
    unschedule_locked(c);
    c->orphaned = true;
    // A routine running on the scheduler thread finishes before its clock goes.
    s.firing_cv.wait(lock, [&] { return s.firing != c || s.firing_thread == std::this_thread::get_id(); });
    remove_entry_locked(c);
    delete c;
}

void free_queue(void* queue) {
    std::lock_guard lock(registry_mutex());
    auto* q = live_record_locked<queue_record>(queue, object_kind::queue);
    if (q == nullptr) return;
    remove_entry_locked(q); // work items of it see the entry gone and drop the run
    delete q;
}

void run_on_main(void* owner, std::function<void()> work) {
    std::lock_guard lock(registry_mutex());
    work_item item;
    item.k = work_item::kind::internal;
    item.fn = std::move(work);
    if (owner != nullptr) {
        object_entry* e = find_entry_locked(owner);
        if (e == nullptr) return; // already gone
        item.target = owner;
        item.generation = e->generation;
    }
    push_work_locked(std::move(item));
}

} // namespace zelk::detail

using namespace zelk::detail;

extern "C" {

void* host_clock_new(void* owner, host_clock_routine routine) {
    return new_owned_record<clock_record>(clock_class(), object_kind::clock, owner, routine,
                                          "host_clock_new: a clock needs a routine");
}

void host_clock_delay_ms(void* clock, double milliseconds) {
    scheduler_state& s = sched();
    {
        std::lock_guard lock(registry_mutex());
        auto* c = live_record_locked<clock_record>(clock, object_kind::clock);
        if (c != nullptr) {
            if (c->orphaned) return;
            double now = host_now_ms();
            double base = std::isnan(clock_time) ? now : clock_time;
            // Far behind (a stalled machine): resume from now rather than firing every missed period.
            if (now - base > max_clock_lag_ms) base = now;
            double delay = (std::isnan(milliseconds) || milliseconds < 0) ? 0.0 : milliseconds;
            unschedule_locked(c);
            c->due = base + delay;
            c->seq = s.next_seq++;
            c->pending = true;
            s.clocks.insert({c->due, c->seq, c});
            s.clock_cv.notify_all();
            return;
        }
    }
    console_error(nullptr, "host_clock_delay_ms: not a live clock");
}

void host_clock_unset(void* clock) {
    std::lock_guard lock(registry_mutex());
    if (auto* c = live_record_locked<clock_record>(clock, object_kind::clock)) unschedule_locked(c);
}

void* host_queue_new(void* owner, host_queue_routine routine) {
    return new_owned_record<queue_record>(queue_class(), object_kind::queue, owner, routine,
                                          "host_queue_new: a queue element needs a routine");
}

void host_queue_set(void* queue) {
    {
        std::lock_guard lock(registry_mutex());
        object_entry* e = find_entry_locked(queue, object_kind::queue);
        if (e != nullptr) {
            auto* q = static_cast<queue_record*>(queue);
            if (q->pending || q->orphaned) return; // coalesces into the run already requested
            q->pending = true;
            work_item item;
            item.k = work_item::kind::queue_run;
            item.target = q;
            item.generation = e->generation;
            push_work_locked(std::move(item));
            return;
        }
    }
    console_error(nullptr, "host_queue_set: not a live queue element");
}

void host_queue_free(void* queue) {
    if (queue == nullptr) return;
    if (!is_live(queue, object_kind::queue)) {
        console_error(nullptr, "host_queue_free: not a live queue element");
        return;
    }
    free_queue(queue);
}

void host_defer(void* object, host_defer_routine routine, void* data, int32_t argc, const host_atom* argv) {
    if (routine == nullptr || argc < 0 || (argc > 0 && argv == nullptr)) {
        console_error(object, "host_defer: needs a routine and a valid argument list");
        return;
    }
    {
        std::lock_guard lock(registry_mutex());
        work_item item;
        item.k = work_item::kind::deferred;
        item.routine = routine;
        item.data = data;
        item.args.assign(argv, argv + argc);
        object_entry* e = object != nullptr ? find_entry_locked(object) : nullptr;
        if (object == nullptr || (e != nullptr && !e->freeing)) {
            item.target = object;
            item.generation = e != nullptr ? e->generation : 0;
            push_work_locked(std::move(item));
            return;
        }
    }
    console_error(nullptr, "host_defer: the object is not live; the call is dropped");
}

} // extern "C"

namespace zelk {

void set_clock_mode(clock_mode mode) {
    if (!on_main_thread()) {
        console_error(nullptr, "set_clock_mode: main thread only");
        return;
    }
    if (mode == time_mode()) return;
    if (dsp_running()) {
        console_error(nullptr, "set_clock_mode: stop audio first");
        return;
    }
    if (mode == clock_mode::real_time) {
        switch_time_mode(mode);
        start_scheduler_thread();
    } else {
        stop_scheduler_thread();
        switch_time_mode(mode);
    }
}

void advance(double ms) {
    if (!on_main_thread() || time_mode() != clock_mode::virtual_time || !(ms >= 0) || std::isinf(ms)) {
        console_error(nullptr, !on_main_thread() ? "advance: main thread only"
                               : time_mode() != clock_mode::virtual_time ? "advance: only in virtual time (use run_for)"
                                                                         : "advance: needs a finite time of 0 or more");
        return;
    }
    double target = host_now_ms() + ms;
    process_point(host_now_ms());
    for (;;) {
        double next_block = next_virtual_block_time();
        double next_clock = std::numeric_limits<double>::infinity();
        {
            std::lock_guard lock(registry_mutex());
            if (!sched().clocks.empty()) next_clock = std::get<0>(*sched().clocks.begin());
        }
        double t = std::min(next_block, next_clock);
        if (!(t <= target)) break;
        set_virtual_now(t);
        if (next_block <= t) deliver_virtual_block();
        process_point(t);
    }
    set_virtual_now(target);
}

void run_pending() {
    if (!on_main_thread()) {
        console_error(nullptr, "run_pending: main thread only");
        return;
    }
    while (run_one_work()) {}
}

void run_for(double ms) {
    if (!on_main_thread() || !(ms >= 0) || std::isinf(ms)) {
        console_error(nullptr, !on_main_thread() ? "run_for: main thread only" : "run_for: needs a finite time of 0 or more");
        return;
    }
    if (time_mode() == clock_mode::virtual_time) { // the same span of host time, delivered at once
        advance(ms);
        return;
    }
    scheduler_state& s = sched();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double, std::milli>(ms));
    for (;;) {
        {
            std::unique_lock lock(registry_mutex());
            if (!s.main_cv.wait_until(lock, deadline, [&] { return !s.work.empty(); })) break;
        }
        run_one_work();
    }
}

} // namespace zelk
