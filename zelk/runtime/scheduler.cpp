// scheduler.cpp -- clocks, queue elements, deferred calls, and their two drivers.
#include "zelk/runtime/scheduler.h"

#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/fifo_ring.h"
#include "host_kit/record_pool.h"
#include "host_kit/registry.h"
#include "zelk/runtime/audio.h"
#include "zelk/runtime/due_heap.h"
#include "zelk/runtime/host_time.h"
#include "zelk/runtime/view_paint.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <linux/futex.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace zelk::detail {

using host_kit::fifo_ring;
using host_kit::record_pool;

namespace {

struct clock_record {
    host_object ob;
    void* owner = nullptr;
    host_clock_routine routine = nullptr;
    bool pending = false;
    bool held = false;     // pending in `held` rather than in the heap
    bool orphaned = false; // its owner is gone: it never fires again
    double due = 0;
    uint64_t seq = 0;
    std::size_t heap_index = 0; // its place in the heap, or in `held`
};

struct queue_record {
    host_object ob;
    void* owner = nullptr;
    host_queue_routine routine = nullptr;
    bool pending = false;
    bool orphaned = false;
    bool stays_on_main = false; // a box's paints: not lent to the audio's thread while they paint
    uint64_t generation = 0;    // its registry entry's
};

// The turn of clocks being fired: those due by `up_to` that were set before `set_before` (a clock
// sequence number). Clocks set during it wait for the next turn.
struct clock_turn {
    bool active = false;
    double up_to = 0;
    uint64_t set_before = 0;
};

// Room for a million clocks and as many queue elements: address space, of which a page is taken
// only as the slots on it are first used. A freed one is handed out again behind 4096 others.
constexpr std::size_t pool_capacity = std::size_t{1} << 20;
constexpr std::size_t pool_quarantine = 4096;

struct work_item {
    enum class kind { queue_run, deferred, internal } k = kind::internal;
    void* target = nullptr;  // the queue element, or the object of a deferred call (may be null)
    uint64_t generation = 0; // of target when requested; a different one means it was freed
    host_defer_routine routine = nullptr;
    void* data = nullptr;
    zelk::atom_list args;
    std::function<void()> fn;
    double queued_ms = 0; // host time of the request
};

// Everything below is guarded by registry_mutex().
struct scheduler_state {
    record_pool<clock_record> clock_pool{pool_capacity, pool_quarantine};
    record_pool<queue_record> queue_pool{pool_capacity, pool_quarantine};
    std::size_t clock_count = 0; // live clocks: the heap and `held` have room for them all
    // Pending clocks by due time; ties keep the order in which they were set.
    due_heap<clock_record> clocks;
    // Pending clocks set during the current turn and due by its end: the heap's first clock is
    // then always one the turn may fire, and a turn never walks past those it may not.
    std::vector<clock_record*> held;
    clock_turn turn;
    uint64_t next_seq = 0;
    fifo_ring<work_item> work; // main-thread work in the order requested
    // Every live clock and queue element by its owner's address, so that freeing an object visits
    // the work inside its block and not that of every other object.
    std::set<std::pair<uintptr_t, clock_record*>> clocks_by_owner;
    std::set<std::pair<uintptr_t, queue_record*>> queues_by_owner;
    clock_record* firing = nullptr;
    std::thread::id firing_thread;
    std::condition_variable firing_cv; // a clock routine returned
    // How long main-thread work waited for its run, and how much was queued at most.
    zelk::main_thread_lag lag;
    // Real time: host time of the last turn of clocks the main thread served.
    double last_turn = -std::numeric_limits<double>::infinity();
    // Real time: host time of the first turn of the main thread's current wake-up (NaN before
    // it). Later turns of the same wake-up serve what is due by then, the periods a periodic
    // clock fell behind included, so a 1 ms clock keeps its count without a wake-up per period.
    double wake_turn = std::numeric_limits<double>::quiet_NaN();
};

// Set by interrupt() from any thread or a signal handler; advance and run_for return at the next
// point between two routines while it is set. Lock-free, so a signal handler may store it.
std::atomic<bool> interrupt_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

scheduler_state& sched() {
    static scheduler_state* s = new scheduler_state;
    return *s;
}

// While a clock routine runs: its due time. Re-arming from the routine counts from there, so a
// periodic clock keeps its period however late its thread woke.
thread_local double clock_time = std::numeric_limits<double>::quiet_NaN();
constexpr double max_clock_lag_ms = 50.0;

// The scheduler's resolution. A clock re-armed from its own routine fires at most once a turn,
// and one armed from a clock routine to a time that is not after the firing time fires at the
// next turn: otherwise "interval 1e-20" (due + delay == due) would fire the same clock forever
// without time moving on. In real time the scheduler thread wakes on the turn grid and fires
// everything due by then at once, so clocks due within the same turn share a wake-up.
constexpr double turn_ms = 1.0;

uintptr_t address_of(void* p) { return reinterpret_cast<uintptr_t>(p); }

std::set<std::pair<uintptr_t, clock_record*>>& owner_index(clock_record*) { return sched().clocks_by_owner; }
std::set<std::pair<uintptr_t, queue_record*>>& owner_index(queue_record*) { return sched().queues_by_owner; }

// The records of the index owned inside [object, object + size), in address order.
template <class Record>
std::vector<Record*> owned_in_block_locked(const std::set<std::pair<uintptr_t, Record*>>& index, void* object,
                                           int64_t size) {
    std::vector<Record*> owned;
    if (object == nullptr || size <= 0) return owned;
    const uintptr_t first = address_of(object);
    const uintptr_t end = first + static_cast<uintptr_t>(size);
    for (auto it = index.lower_bound({first, nullptr}); it != index.end() && it->first < end; ++it)
        owned.push_back(it->second);
    return owned;
}

host_class* clock_class() {
    static host_class* c = internal_class("clock");
    return c;
}

host_class* queue_class() {
    static host_class* c = internal_class("qelem");
    return c;
}

void hold_locked(clock_record* c) {
    std::vector<clock_record*>& held = sched().held;
    c->held = true;
    c->heap_index = held.size();
    held.push_back(c); // within the room reserved for every live clock
}

void unhold_locked(clock_record* c) {
    std::vector<clock_record*>& held = sched().held;
    clock_record* last = held.back();
    held[c->heap_index] = last;
    last->heap_index = c->heap_index;
    held.pop_back();
    c->held = false;
}

void unschedule_locked(clock_record* c) {
    if (c->pending) {
        if (c->held)
            unhold_locked(c);
        else
            sched().clocks.remove(c);
    }
    c->pending = false;
}

// Sets a clock taken out of the schedule (or never in it) for `due`.
void schedule_locked(clock_record* c, double due) {
    scheduler_state& s = sched();
    c->due = due;
    c->seq = s.next_seq++;
    c->pending = true;
    if (s.turn.active && due <= s.turn.up_to)
        hold_locked(c);
    else
        s.clocks.push(c);
}

// Into the heap with the held clocks, which the next turn may fire.
void release_held_locked() {
    scheduler_state& s = sched();
    for (clock_record* c : s.held) {
        c->held = false;
        s.clocks.push(c);
    }
    s.held.clear();
}

// Begins a turn of clocks due by `up_to`; returns the turn it interrupts (inactive but inside
// a clock routine that runs a turn of its own).
clock_turn begin_turn_locked(double up_to) {
    scheduler_state& s = sched();
    const clock_turn outer = s.turn;
    release_held_locked();
    s.turn = clock_turn{true, up_to, s.next_seq};
    return outer;
}

// Ends the current turn and resumes `outer`: what a nested turn left in the heap that the outer
// one may not fire is held again.
void end_turn(const clock_turn& outer) {
    scheduler_state& s = sched();
    std::lock_guard lock(registry_mutex());
    release_held_locked();
    s.turn = outer;
    if (!outer.active) return;
    for (std::size_t i = 0; i < s.clocks.size(); ++i) {
        clock_record* c = s.clocks.at(i);
        if (c->seq >= outer.set_before && c->due <= outer.up_to) s.held.push_back(c);
    }
    for (std::size_t i = 0; i < s.held.size(); ++i) {
        s.clocks.remove(s.held[i]);
        s.held[i]->held = true;
        s.held[i]->heap_index = i;
    }
}

// Ends the turn begun with begin_turn_locked when the loop firing it leaves, however it leaves.
class turn_guard {
public:
    explicit turn_guard(const clock_turn& outer) : outer_(outer) {}
    ~turn_guard() { end_turn(outer_); }
    turn_guard(const turn_guard&) = delete;
    turn_guard& operator=(const turn_guard&) = delete;

private:
    clock_turn outer_;
};

// The due time of the first pending clock; infinity when none is.
double first_due_locked() {
    scheduler_state& s = sched();
    double first = s.clocks.empty() ? std::numeric_limits<double>::infinity() : s.clocks.top()->due;
    for (clock_record* c : s.held) first = std::min(first, c->due); // only inside a nested turn
    return first;
}

// Fires the earliest clock of the current turn due at or before `up_to`; false when there is
// none.
bool fire_one_clock(double up_to) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    if (s.clocks.empty() || s.clocks.top()->due > up_to) return false;
    clock_record* c = s.clocks.top();
    const double due = c->due;
    s.clocks.remove(c);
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

// The queue element a run was requested of, if it is still the one that asked.
queue_record* requesting_queue_locked(void* target, uint64_t generation) {
    queue_record* q = sched().queue_pool.find(target);
    return q != nullptr && q->generation == generation ? q : nullptr;
}

// Whether a turn lent to another thread may run `item`: the plug-ins' own queue runs and
// deferred calls, not the host's work (a box's paints, the embedder's calls), which stays with the
// main thread itself.
bool lendable_locked(const work_item& item) {
    if (item.k == work_item::kind::deferred) return true;
    if (item.k != work_item::kind::queue_run) return false;
    const queue_record* q = sched().queue_pool.find(item.target);
    // A freed one's run is dropped either way; a box's paints may be lent while nothing paints.
    return q == nullptr || !q->stays_on_main || !boxes_painted();
}

// Runs the oldest main-thread work item; false when there is none (`lent`: none that a lent turn
// may run).
bool run_one_work(bool lent = false) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    if (s.work.empty() || (lent && !lendable_locked(s.work.front()))) return false;
    work_item item = s.work.pop_front();
    const double waited = host_now_ms() - item.queued_ms;
    s.lag.runs += 1;
    s.lag.total_wait_ms += waited;
    s.lag.longest_wait_ms = std::max(s.lag.longest_wait_ms, waited);
    host_queue_routine queue_routine = nullptr;
    void* queue_owner = nullptr;
    bool run;
    if (item.k == work_item::kind::queue_run) {
        queue_record* q = requesting_queue_locked(item.target, item.generation);
        run = q != nullptr && q->pending && !q->orphaned;
        if (q != nullptr) {
            q->pending = false; // a request from here on asks for another run
            queue_routine = q->routine;
            queue_owner = q->owner;
        }
    } else {
        run = item.target == nullptr || still_there_locked(item.target, item.generation);
    }
    lock.unlock();
    if (!run) return true;
    try {
        switch (item.k) {
        case work_item::kind::queue_run:
            queue_routine(queue_owner);
            break;
        case work_item::kind::deferred:
            item.routine(item.target, item.data, static_cast<int32_t>(item.args.size()),
                         item.args.empty() ? nullptr : item.args.data());
            break;
        case work_item::kind::internal:
            item.fn();
            break;
        }
    } catch (...) {
        console_error(item.k == work_item::kind::deferred ? item.target : nullptr,
                      "main-thread work raised an exception");
    }
    return true;
}

// Real time: how the main thread sleeps. Whoever has news for it (work queued from another
// thread, audio that arrived while a clock is due, an interrupt) raises `signalled` and wakes it
// with a futex: a store and a system call that never block and never allocate, so the audio
// thread and a signal handler may do it. The main thread lowers `signalled` before it looks at
// what there is to do and sleeps only while it stays low, so no news is lost in between.
struct main_wake {
    std::atomic<uint32_t> signalled{0};
    std::atomic<bool> sleeping{false};
    // The first clock's due time as the main thread saw it before it slept: audio arriving
    // before then has nothing for it to do, and does not wake it.
    std::atomic<double> armed_due{std::numeric_limits<double>::infinity()};
    // Audio arrived since the last turn of clocks.
    std::atomic<bool> audio_arrived{false};
    // --scheduler-grain: 0 serves clocks with the audio; more, on a grid of that many ms.
    std::atomic<double> grain_ms{0.0};
    // An audio driver that lends its thread to the main thread's turns (set_external_audio): set
    // only while audio is stopped.
    std::atomic<bool> lending{false};
    // Who plays the main thread while turns are lent: the main thread itself (main_holds), nobody
    // because it sleeps (free), or the audio's thread, serving a turn in its stead (lent). The
    // main thread frees the role only inside its sleep and takes it back before it returns, so
    // the plug-ins' main-thread state has one owner at a time; the acquire and release on `role`
    // hand that state over.
    std::atomic<uint32_t> role{role_main_holds};
    // The main thread woke while the role was lent and waits for it on `role`.
    std::atomic<bool> role_wanted{false};
    // The main thread sleeps in poll() on descriptors of its own loop beside `wake_fd` (an
    // eventfd, made by the first such sleep), rather than on the futex.
    std::atomic<bool> polling{false};
    std::atomic<int> wake_fd{-1};
    static constexpr uint32_t role_main_holds = 0;
    static constexpr uint32_t role_free = 1;
    static constexpr uint32_t role_lent = 2;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

// Constant-initialised (its atomics have constexpr constructors), so a signal handler may be
// the first to touch it, and it outlives every thread that could.
constinit main_wake wake_state;

main_wake& wake() { return wake_state; }

long futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* timeout = nullptr) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

// Any thread: the audio thread and signal handlers included.
void wake_main() {
    main_wake& w = wake();
    w.signalled.store(1);
    if (w.sleeping.load()) futex(w.signalled, FUTEX_WAKE_PRIVATE, 1);
    if (w.polling.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(w.wake_fd.load(), &one, sizeof one); // never blocks
    }
}

// Main thread, after its sleep: plays the main thread again once a lent turn has ended. The
// lender frees the role before it looks at role_wanted, and this raises role_wanted before it
// waits while the role is lent (all sequentially consistent): either the lender sees the wish
// and wakes it, or the role is free by the time the wait looks, and the wait returns at once.
void take_role_back() {
    main_wake& w = wake();
    for (;;) {
        uint32_t expected = main_wake::role_free;
        if (w.role.compare_exchange_strong(expected, main_wake::role_main_holds, std::memory_order_acquire)) return;
        w.role_wanted.store(true);
        futex(w.role, FUTEX_WAIT_PRIVATE, main_wake::role_lent); // returns at once if no longer lent
    }
}

// Main thread: sleeps until woken or until `until` (steady clock), unless news came already, or,
// with `watched` descriptors of its own loop, until one of them is ready. While it sleeps, an
// audio driver that lends turns may serve them in its stead.
void sleep_main_until(std::chrono::steady_clock::time_point until, pollfd* watched = nullptr, int watched_count = 0) {
    main_wake& w = wake();
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec rel{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const bool lending = w.lending.load();
    if (watched_count > 0 && w.wake_fd.load() < 0) w.wake_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    const bool polls = watched_count > 0 && w.wake_fd.load() >= 0;
    if (polls) {
        // The wake-up descriptor first, then the loop's own; the loop reads their states itself.
        static thread_local std::vector<pollfd> fds;
        fds.assign(watched, watched + watched_count);
        fds.insert(fds.begin(), pollfd{w.wake_fd.load(), POLLIN, 0});
        w.polling.store(true);
        if (lending) w.role.store(main_wake::role_free, std::memory_order_release);
        if (w.signalled.load() == 0) ppoll(fds.data(), fds.size(), &rel, nullptr);
        w.polling.store(false);
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(w.wake_fd.load(), &count, sizeof count); // resets it
    } else {
        w.sleeping.store(true);
        if (lending) w.role.store(main_wake::role_free, std::memory_order_release);
        if (w.signalled.load() == 0) futex(w.signalled, FUTEX_WAIT_PRIVATE, 0, &rel);
        w.sleeping.store(false);
    }
    if (lending) take_role_back();
}

void push_work_locked(work_item item) {
    scheduler_state& s = sched();
    item.queued_ms = host_now_ms();
    s.work.push_back(std::move(item));
    s.lag.most_queued = std::max<int64_t>(s.lag.most_queued, static_cast<int64_t>(s.work.size()));
    // The main thread looks at the list before it sleeps: only work from elsewhere wakes it.
    if (!on_main_thread()) wake_main();
}

// Fires every clock due at `now` that was set before the turn began. Main thread.
void fire_turn(double now) {
    double up_to;
    clock_turn outer;
    {
        std::lock_guard lock(registry_mutex());
        scheduler_state& s = sched();
        // Once the clocks due by the wake-up's first turn are served, a clock due since (the
        // wake-up's work outlasted its period) begins a turn of its own: the turn is asked for
        // because it is due, and serving only what was due by then would serve nothing, for as
        // long as the main thread stays awake.
        if (std::isnan(s.wake_turn) || !(first_due_locked() <= s.wake_turn)) {
            s.wake_turn = now;
            s.last_turn = now;
            wake().audio_arrived.store(false);
        }
        up_to = s.wake_turn;
        outer = begin_turn_locked(up_to);
    }
    turn_guard ending(outer);
    while (fire_one_clock(up_to)) {}
}

// Real time: the main thread slept, or a main loop's turn begins. Main thread.
void new_wake() {
    std::lock_guard lock(registry_mutex());
    sched().wake_turn = std::numeric_limits<double>::quiet_NaN();
}

// Joins the host's audio thread before the process tears down the code it runs.
struct thread_guard {
    ~thread_guard() { stop_audio_thread(); }
};

record_pool<clock_record>& pool_of(clock_record*) { return sched().clock_pool; }
record_pool<queue_record>& pool_of(queue_record*) { return sched().queue_pool; }

// Setting a clock never allocates: the heap and `held` have room for every clock there is.
void make_room_locked(clock_record*) {
    scheduler_state& s = sched();
    s.clocks.reserve(s.clock_count + 1);
    s.held.reserve(s.clock_count + 1);
}
void make_room_locked(queue_record*) {}

void count_locked(clock_record*, int by) { sched().clock_count += by; }
void count_locked(queue_record*, int) {}

void remember_generation(clock_record*, uint64_t) {}
void remember_generation(queue_record* q, uint64_t generation) { q->generation = generation; }

// A clock or queue element of `owner`, entered into the registry; null, with a console error
// from `what`, when there is no routine or no memory.
template <class Record, class Routine>
Record* new_owned_record(host_class* cls, object_kind kind, void* owner, Routine routine, const char* what,
                         const char* refusal) {
    if (routine == nullptr) {
        console_error(nullptr, std::string(what) + ": " + refusal);
        return nullptr;
    }
    Record* r = nullptr;
    {
        std::lock_guard lock(registry_mutex());
        record_pool<Record>& pool = pool_of(r);
        r = pool.acquire();
        bool entered = false;
        if (r != nullptr) {
            r->ob.cls = cls;
            r->owner = owner;
            r->routine = routine;
            try {
                make_room_locked(r);
                remember_generation(r, add_entry_locked(r, kind));
                try {
                    owner_index(r).insert({address_of(owner), r});
                    entered = true;
                } catch (const std::bad_alloc&) {
                    remove_entry_locked(r);
                }
            } catch (const std::bad_alloc&) {}
            if (entered) {
                count_locked(r, 1);
            } else {
                pool.release(r);
                r = nullptr;
            }
        }
    }
    if (r == nullptr) console_error(nullptr, std::string(what) + ": out of memory");
    return r;
}

// The clock or queue element a handle names, or null: never reads through a handle that is not
// a live record's.
clock_record* live_clock_locked(void* p) { return sched().clock_pool.find(p); }
queue_record* live_queue_locked(void* p) { return sched().queue_pool.find(p); }

bool interrupted() { return interrupt_flag.load(std::memory_order_relaxed); }

// The most time one real-time turn of run_pending spends on queued work before it returns
// (plus the routine it was running then): short enough that a main loop built on it looks at
// its signals, its deadline and its window well within a tenth of a second.
constexpr std::chrono::milliseconds main_turn_budget{10};

// Real time, audio running, clocks served with it: how long past its due time a clock waits
// for audio that does not come (a stalled server) before the main thread serves it anyway, in
// audio periods (plus a millisecond, for the jitter of the period itself).
constexpr double audio_overdue_periods = 1.5;
// The same while the audio's thread serves the turns (its own arrivals do): a clock of a
// stalled server waits up to this long for the main thread, which then wakes this rarely.
constexpr double lent_overdue_ms = 50;

// Real time: the host time of the next turn of clocks, infinity when no clock is set. Publishes
// the first due time for the audio thread first, so that audio arriving from then on wakes the
// main thread, and audio that arrived before shows in `audio_arrived`. Main thread.
double next_clock_turn() {
    main_wake& w = wake();
    double first_due, last_turn, wake_turn;
    {
        std::lock_guard lock(registry_mutex());
        scheduler_state& s = sched();
        first_due = first_due_locked();
        last_turn = s.last_turn;
        wake_turn = s.wake_turn;
    }
    // Within a wake-up, another turn while clocks are due by its first one.
    if (first_due <= wake_turn) return first_due;
    if (std::isinf(first_due)) {
        w.armed_due.store(first_due);
        return first_due;
    }
    const double grain = w.grain_ms.load();
    const double period = grain > 0 ? 0.0 : audio_wake_period_ms();
    // Audio arrivals wake the main thread only when clocks are served with the audio.
    w.armed_due.store(period > 0 ? first_due : std::numeric_limits<double>::infinity());
    if (grain > 0) return std::max(std::ceil(first_due / grain) * grain, last_turn + grain);
    if (period > 0) {
        // Due between two buffers, a clock waits for the next one: what it would serve (the
        // audio's samples) is not there before it.
        if (w.audio_arrived.load() && first_due <= host_now_ms()) return first_due;
        // Turns lent to the audio's thread serve the clocks as the audio comes: the main thread
        // looks only for a server that stalled, less often.
        const double overdue = w.lending.load() ? std::max(audio_overdue_periods * period, lent_overdue_ms)
                                                : audio_overdue_periods * period;
        return std::max(first_due, last_turn) + overdue + turn_ms;
    }
    return first_due;
}

// Real time: fires the turn of clocks that is due, if one is; then sleeps need not wait for it.
// Main thread.
void serve_due_clocks() {
    const double now = host_now_ms();
    if (next_clock_turn() <= now) fire_turn(now);
}

// Real time: the steady-clock time of host time `at` (ms).
std::chrono::steady_clock::time_point steady_time_of(double at) {
    using steady = std::chrono::steady_clock;
    const double in_ms = at - host_now_ms();
    if (!(in_ms < 1e9)) return steady::time_point::max();
    return steady::now() +
           std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(in_ms));
}

// Virtual time: the clocks due at t (those set before the point began; the rest wait for the next
// turn), then main-thread work until none is left. false when interrupted midway.
bool process_point(double t) {
    clock_turn outer;
    {
        std::lock_guard lock(registry_mutex());
        outer = begin_turn_locked(t);
    }
    {
        turn_guard ending(outer);
        while (!interrupted() && fire_one_clock(t)) {}
    }
    while (!interrupted() && run_one_work()) {}
    return !interrupted();
}

} // namespace

void orphan_owned_work(void* object, int64_t size) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    std::vector<clock_record*> mine = owned_in_block_locked(s.clocks_by_owner, object, size);
    for (clock_record* c : mine) {
        unschedule_locked(c);
        c->orphaned = true;
    }
    for (queue_record* q : owned_in_block_locked(s.queues_by_owner, object, size)) {
        q->pending = false;
        q->orphaned = true;
    }
    auto firing_mine = [&] {
        if (s.firing == nullptr || s.firing_thread == std::this_thread::get_id()) return false;
        return std::find(mine.begin(), mine.end(), s.firing) != mine.end();
    };
    s.firing_cv.wait(lock, [&] { return !firing_mine(); });
}

void free_owned_work(void* object, int64_t size) {
    orphan_owned_work(object, size);
    std::vector<clock_record*> clocks;
    std::vector<queue_record*> queues;
    {
        std::lock_guard lock(registry_mutex());
        clocks = owned_in_block_locked(sched().clocks_by_owner, object, size);
        queues = owned_in_block_locked(sched().queues_by_owner, object, size);
    }
    for (clock_record* c : clocks) free_clock(c);
    for (queue_record* q : queues) free_queue(q);
}

void free_clock(void* clock) {
    scheduler_state& s = sched();
    std::unique_lock lock(registry_mutex());
    clock_record* c = live_clock_locked(clock);
    if (c == nullptr) return;
    unschedule_locked(c);
    c->orphaned = true;
    // A routine running on the scheduler thread finishes before its clock goes.
    s.firing_cv.wait(lock, [&] { return s.firing != c || s.firing_thread == std::this_thread::get_id(); });
    if (live_clock_locked(clock) != c) return; // freed by another thread meanwhile
    s.clocks_by_owner.erase({address_of(c->owner), c});
    remove_entry_locked(c);
    count_locked(c, -1);
    s.clock_pool.release(c);
}

void free_queue(void* queue) {
    std::lock_guard lock(registry_mutex());
    queue_record* q = live_queue_locked(queue);
    if (q == nullptr) return;
    sched().queues_by_owner.erase({address_of(q->owner), q});
    remove_entry_locked(q);
    sched().queue_pool.release(q); // work items of it see the slot free, or another's, and drop the run
}

void note_audio_arrival() {
    main_wake& w = wake();
    w.audio_arrived.store(true);
    // A driver that lends turns looks for itself, once the block has gone on (lend_main_turn).
    if (!w.lending.load() && host_now_ms() >= w.armed_due.load()) wake_main();
}

void set_turn_lending(bool on) { wake().lending.store(on); }

void keep_queue_on_main(void* queue) {
    std::lock_guard lock(registry_mutex());
    if (queue_record* q = sched().queue_pool.find(queue)) q->stays_on_main = true;
}

namespace {

// The most one lent turn spends on queued work (plus the routine running then): the audio's
// thread must be back for its next block.
constexpr std::chrono::microseconds lent_turn_budget{1000};

// A turn served by the audio's thread in the main thread's stead: the clocks due, then the queued
// work that a lent turn may run, in order, until the first that it may not or the budget is
// spent. true when work is left for the main thread.
bool serve_lent_turn() {
    using steady = std::chrono::steady_clock;
    const auto until = steady::now() + lent_turn_budget;
    new_wake();
    serve_due_clocks();
    while (steady::now() < until && run_one_work(true)) {}
    std::lock_guard lock(registry_mutex());
    return !sched().work.empty();
}

} // namespace

void lend_main_turn() {
    main_wake& w = wake();
    if (!w.lending.load() || time_mode() != clock_mode::real_time) return;
    uint32_t expected = main_wake::role_free;
    if (!w.role.compare_exchange_strong(expected, main_wake::role_lent, std::memory_order_acquire)) {
        // The main thread is up and serves its turns itself: woken if this audio brings one due.
        if (host_now_ms() >= w.armed_due.load()) wake_main();
        return;
    }
    // An audio server may cancel its thread when it stops it: never while the role is lent.
    int cancel_state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    play_main_thread(true);
    bool left_over = true;
    try {
        left_over = serve_lent_turn();
    } catch (...) {
        console_error(nullptr, "a lent main-thread turn raised an exception");
    }
    play_main_thread(false);
    w.role.store(main_wake::role_free); // before role_wanted is looked at: see take_role_back
    if (w.role_wanted.exchange(false)) futex(w.role, FUTEX_WAKE_PRIVATE, 1);
    if (left_over) wake_main();
    pthread_setcancelstate(cancel_state, nullptr);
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

namespace {

void delay_clock(void* clock, double milliseconds) {
    scheduler_state& s = sched();
    {
        std::lock_guard lock(registry_mutex());
        clock_record* c = live_clock_locked(clock);
        if (c != nullptr) {
            if (c->orphaned) return;
            double now = host_now_ms();
            double base = std::isnan(clock_time) ? now : clock_time;
            // Far behind (a stalled machine): resume from now rather than firing every missed period.
            if (now - base > max_clock_lag_ms) base = now;
            double delay = (std::isnan(milliseconds) || milliseconds < 0) ? 0.0 : milliseconds;
            double due = base + delay;
            if (!std::isnan(clock_time)) {
                const bool own = s.firing == c && s.firing_thread == std::this_thread::get_id();
                if (!(due > clock_time) || (own && due < clock_time + turn_ms)) due = clock_time + turn_ms;
            }
            unschedule_locked(c);
            schedule_locked(c, due);
            // The main thread recomputes its sleep after every turn; other threads wake it only
            // when this clock is now the first due (a held one is due by the turn under way,
            // after which the main thread looks again without sleeping).
            if ((c->held || s.clocks.top() == c) && !on_main_thread()) wake_main();
            return;
        }
    }
    console_error(nullptr, "host_clock_delay_ms: not a live clock");
}

void request_queue_run(void* queue) {
    {
        std::lock_guard lock(registry_mutex());
        if (queue_record* q = live_queue_locked(queue)) {
            if (q->pending || q->orphaned) return; // coalesces into the run already requested
            work_item item;
            item.k = work_item::kind::queue_run;
            item.target = q;
            item.generation = q->generation;
            push_work_locked(std::move(item));
            q->pending = true;
            return;
        }
    }
    console_error(nullptr, "host_queue_set: not a live queue element");
}

void defer_call(void* object, host_defer_routine routine, void* data, int32_t argc, const host_atom* argv) {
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

} // namespace

extern "C" {

void* host_clock_new(void* owner, host_clock_routine routine) {
    return new_owned_record<clock_record>(clock_class(), object_kind::clock, owner, routine, "host_clock_new",
                                          "a clock needs a routine");
}

// The C entry points below answer out of memory with a console error, never an exception: they
// are called from plug-in code.
void host_clock_delay_ms(void* clock, double milliseconds) {
    try {
        delay_clock(clock, milliseconds);
    } catch (const std::bad_alloc&) {
        console_error(nullptr, "host_clock_delay_ms: out of memory; the clock is not set");
    }
}

void host_queue_set(void* queue) {
    try {
        request_queue_run(queue);
    } catch (const std::bad_alloc&) {
        console_error(nullptr, "host_queue_set: out of memory; the run is not requested");
    }
}

void host_defer(void* object, host_defer_routine routine, void* data, int32_t argc, const host_atom* argv) {
    try {
        defer_call(object, routine, data, argc, argv);
    } catch (const std::bad_alloc&) {
        console_error(nullptr, "host_defer: out of memory; the call is dropped");
    }
}

void host_clock_unset(void* clock) {
    std::lock_guard lock(registry_mutex());
    if (clock_record* c = live_clock_locked(clock)) unschedule_locked(c);
}

void* host_queue_new(void* owner, host_queue_routine routine) {
    return new_owned_record<queue_record>(queue_class(), object_kind::queue, owner, routine, "host_queue_new",
                                          "a queue element needs a routine");
}

void host_queue_free(void* queue) {
    if (queue == nullptr) return;
    bool live;
    {
        std::lock_guard lock(registry_mutex());
        live = live_queue_locked(queue) != nullptr;
    }
    if (!live) {
        console_error(nullptr, "host_queue_free: not a live queue element");
        return;
    }
    free_queue(queue);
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
    static thread_guard guard;
    switch_time_mode(mode);
}

namespace {

// Virtual time: moves the clock to `target` (not before now), delivering what falls due.
void advance_to(double target) {
    if (!process_point(host_now_ms())) return;
    for (;;) {
        double next_block = next_virtual_block_time();
        double next_clock = std::numeric_limits<double>::infinity();
        {
            std::lock_guard lock(registry_mutex());
            next_clock = first_due_locked();
        }
        // A short block may end a hair before now, where the arithmetic of its frames rounds
        // down: it is delivered now, since the clock never goes back.
        double t = std::max(std::min(next_block, next_clock), host_now_ms());
        if (!(t <= target)) break;
        set_virtual_now(t);
        if (next_block <= t) deliver_virtual_block();
        if (!process_point(t)) return; // the clock stays at t: the rest of the span is not delivered
    }
    set_virtual_now(target);
}

} // namespace

void advance(double ms) {
    if (!on_main_thread() || time_mode() != clock_mode::virtual_time || !(ms >= 0) || std::isinf(ms)) {
        console_error(nullptr, !on_main_thread()                         ? "advance: main thread only"
                               : time_mode() != clock_mode::virtual_time ? "advance: only in virtual time (use run_for)"
                                                                         : "advance: needs a finite time of 0 or more");
        return;
    }
    advance_to(host_now_ms() + ms);
}

bool advance_short_block(int frames) {
    if (!on_main_thread() || time_mode() != clock_mode::virtual_time || !dsp_running() || frames < 1 ||
        frames > host_vector_size()) {
        console_error(nullptr, "advance_short_block: main thread, virtual time, audio running and 1 to " +
                                   std::to_string(host_vector_size()) + " frames only");
        return false;
    }
    make_next_block_short(frames);
    advance_to(std::max(next_virtual_block_time(), host_now_ms()));
    return true;
}

void run_pending() {
    if (!on_main_thread()) {
        console_error(nullptr, "run_pending: main thread only");
        return;
    }
    if (time_mode() == clock_mode::virtual_time) {
        while (run_one_work()) {}
        return;
    }
    // A turn of a main loop: only the work queued by now, and only for main_turn_budget. A
    // slow paint keeps the list from ever emptying (the clocks queue more while it runs), so
    // draining it would hold the loop for ever; what does not fit waits, in order, for the
    // next turn.
    using steady = std::chrono::steady_clock;
    const auto until = steady::now() + main_turn_budget;
    new_wake();
    serve_due_clocks();
    size_t batch;
    {
        std::lock_guard lock(registry_mutex());
        batch = sched().work.size();
    }
    for (size_t i = 0; i < batch && run_one_work(); ++i) {
        if (steady::now() >= until) return;
    }
}

namespace {

// Real time: run_for, or with `one_wake` run_one_wake (watching `watched` descriptors).
void run_loop(double ms, bool one_wake, pollfd* watched = nullptr, int watched_count = 0) {
    scheduler_state& s = sched();
    main_wake& w = wake();
    using steady = std::chrono::steady_clock;
    const auto deadline =
        steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(ms));
    // Each wake-up serves the clocks due by then (in one turn) and runs the work queued by
    // then; work it queues in turn waits for the next one. The deadline is checked after every
    // item, so a loop that keeps queueing work still ends.
    bool slept = false;
    new_wake();
    while (!interrupted()) {
        w.signalled.store(0); // news from here on ends the sleep below
        serve_due_clocks();
        size_t batch;
        {
            std::lock_guard lock(registry_mutex());
            batch = s.work.size();
        }
        for (size_t i = 0; i < batch && !interrupted(); ++i) {
            if (!run_one_work()) break;
            if (steady::now() >= deadline) return;
        }
        if (steady::now() >= deadline) return;
        {
            std::lock_guard lock(registry_mutex());
            if (!s.work.empty()) continue;
        }
        const double turn = next_clock_turn();
        if (turn <= host_now_ms()) continue;
        if (one_wake && slept) return;
        sleep_main_until(std::min(deadline, steady_time_of(turn)), watched, watched_count);
        new_wake();
        slept = true;
    }
}

} // namespace

void run_for(double ms) {
    if (!on_main_thread() || !(ms >= 0) || std::isinf(ms)) {
        console_error(nullptr,
                      !on_main_thread() ? "run_for: main thread only" : "run_for: needs a finite time of 0 or more");
        return;
    }
    if (time_mode() == clock_mode::virtual_time) { // the same span of host time, delivered at once
        advance(ms);
        return;
    }
    run_loop(ms, false);
}

void run_one_wake(double ms) {
    if (!on_main_thread() || !(ms >= 0) || std::isinf(ms) || time_mode() != clock_mode::real_time) {
        console_error(nullptr, !on_main_thread() ? "run_one_wake: main thread only"
                               : time_mode() != clock_mode::real_time
                                   ? "run_one_wake: only in real time (use advance)"
                                   : "run_one_wake: needs a finite time of 0 or more");
        return;
    }
    run_loop(ms, true);
}

void run_one_wake_watching(double ms, pollfd* watched, int count) {
    if (!on_main_thread() || !(ms >= 0) || std::isinf(ms) || time_mode() != clock_mode::real_time || count < 0 ||
        (count > 0 && watched == nullptr)) {
        console_error(nullptr, "run_one_wake_watching: main thread, real time, a finite time and descriptors only");
        return;
    }
    run_loop(ms, true, watched, count);
}

main_thread_lag take_main_thread_lag() {
    std::lock_guard lock(detail::registry_mutex());
    detail::scheduler_state& s = detail::sched();
    main_thread_lag taken = s.lag;
    taken.queued_now = static_cast<int64_t>(s.work.size());
    s.lag = main_thread_lag{};
    return taken;
}

void set_scheduler_grain(double ms) {
    if (!(ms >= 0 && ms <= 1000)) {
        detail::console_error(nullptr,
                              "set_scheduler_grain: " + std::to_string(ms) + " ms is out of range (0 to 1000)");
        return;
    }
    detail::wake().grain_ms.store(ms);
    detail::wake_main(); // a sleeping main thread serves its clocks on the new grid
}

double scheduler_grain() { return detail::wake().grain_ms.load(); }

void interrupt() {
    interrupt_flag.store(true, std::memory_order_relaxed);
    detail::wake_main();
}

bool interrupt_requested() { return detail::interrupted(); }

void clear_interrupt() { interrupt_flag.store(false, std::memory_order_relaxed); }

} // namespace zelk
