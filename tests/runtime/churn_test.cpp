// Instances created and freed while everything that can reach them is in flight: audio blocks,
// clocks, queue runs, deferred calls, redraws, and calls from other threads. Nothing may reach a
// freed instance (AddressSanitizer and ThreadSanitizer runs make that visible) and nothing may
// be left behind (LeakSanitizer).
#include "tests/runtime/fixture.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace {

constexpr uint64_t live_magic = 0x6368726e6c697665;

// "zelktest.churn": a box with audio, a clock, a queue element and two attributes.
struct churn_record {
    host_instance_header header;
    double level;
    int64_t slow;
    uint64_t magic; // live_magic from the end of creation to the start of the free routine
    void* clock;
    void* queue;
};

struct churn_counts {
    std::atomic<int> reached_dead{0}; // a routine found its instance not (or no longer) live
    std::atomic<int> ticks{0};
    std::atomic<int> blocks{0};
    std::atomic<int> queue_runs{0};
    std::atomic<int> deferred{0};
    // The slow setter: it waits for `release` once `entered` is set.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> setter_done{false};
    std::atomic<bool> free_saw_setter_done{false};
};

churn_counts& counts() {
    static churn_counts c;
    return c;
}

churn_record* rec(void* object) { return static_cast<churn_record*>(object); }

void check_live(void* object) {
    if (rec(object)->magic != live_magic) counts().reached_dead.fetch_add(1);
}

void tick(void* object) {
    check_live(object);
    counts().ticks.fetch_add(1);
    host_queue_set(rec(object)->queue);
    host_clock_delay_ms(rec(object)->clock, 1.0);
}

void queue_run(void* object) {
    check_live(object);
    counts().queue_runs.fetch_add(1);
}

void deferred(void* object, void*, int32_t, host_atom*) {
    check_live(object);
    counts().deferred.fetch_add(1);
}

void perform(void* object, void*, double**, int64_t, double**, int64_t, int64_t, int64_t, void*) {
    check_live(object);
    counts().blocks.fetch_add(1);
}

void dsp64(void* object, void* chain, int16_t*, double, int64_t, int64_t) {
    host_symbol* add = host_symbol_intern("dsp_add64");
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &perform, 0, nullptr);
}

host_err slow_set(void* object, void*, int32_t count, host_atom* atoms) {
    churn_counts& c = counts();
    c.entered.store(true);
    while (!c.release.load()) std::this_thread::yield();
    // Time for the main thread to get into its free: the object must still be here after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    check_live(object);
    rec(object)->slow = count > 0 ? host_atom_get_long(atoms) : 0;
    c.setter_done.store(true);
    return 0;
}

host_class* churn_class();

// Run at the end of the creation routine, on the creating thread, when set.
void (*while_creating)(void*) = nullptr;

void* new_churn(host_symbol*, int64_t argc, host_atom* argv) {
    void* o = host_object_alloc(churn_class());
    if (o == nullptr) return nullptr;
    if (host_box_new(o, 0, argc, argv) != 0) {
        host_object_free(o);
        return nullptr;
    }
    host_dsp_setup(o, 1);
    rec(o)->clock = host_clock_new(o, &tick);
    rec(o)->queue = host_queue_new(o, &queue_run);
    rec(o)->magic = live_magic;
    // Everything pending at once, whenever the object is freed.
    host_clock_delay_ms(rec(o)->clock, 0.5);
    host_queue_set(rec(o)->queue);
    host_defer(o, &deferred, nullptr, 0, nullptr);
    host_box_ready(o);
    if (while_creating != nullptr) while_creating(o);
    return o;
}

void free_churn(void* o) {
    counts().free_saw_setter_done.store(counts().setter_done.load());
    rec(o)->magic = 0;
    host_box_dsp_free(o);
    host_object_free(rec(o)->clock);
    host_queue_free(rec(o)->queue);
    host_box_free(o);
}

host_class* churn_class() {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.churn", &new_churn, &free_churn, sizeof(churn_record), nullptr, HOST_ARG_VARARGS);
        host_class_box_init(c, 0);
        host_class_dsp_init_box(c);
        host_class_add_method(c, reinterpret_cast<host_method>(&host_box_notify), "notify", HOST_ARG_PRIVATE);
        host_class_add_method(c, probe::as_method(&dsp64), "dsp64", HOST_ARG_PRIVATE);
        host_class_add_attribute(c, host_attr_offset_new("level", host_symbol_intern("float64"), 0, nullptr, nullptr,
                                                         offsetof(churn_record, level)));
        host_class_attr_add_meta_parse(c, "level", "paint", host_symbol_intern("long"), 0, "1");
        host_class_add_attribute(
            c, host_attr_offset_new("slow", host_symbol_intern("long"), 0, nullptr,
                                    reinterpret_cast<host_method>(&slow_set), offsetof(churn_record, slow)));
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

class Churn : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        churn_class();
        counts().reached_dead.store(0);
    }
};

// A setter running on another thread keeps its object alive: the free waits for it to return,
// and a call that comes after the free is refused instead of reaching freed memory.
TEST_F(Churn, FreeWaitsForACallFromAnotherThread) {
    churn_counts& c = counts();
    c.entered = false;
    c.release = false;
    c.setter_done = false;
    c.free_saw_setter_done = false;
    void* o = zelk::create_object("zelktest.churn");
    ASSERT_NE(o, nullptr);
    std::atomic<bool> set_ok{false};
    std::thread caller([&] { set_ok = zelk::attr_set(o, "slow", {zelk::long_atom(7)}); });
    while (!c.entered.load()) std::this_thread::yield();
    c.release = true;
    zelk::free_object(o);
    caller.join();
    EXPECT_TRUE(set_ok.load());
    EXPECT_TRUE(c.free_saw_setter_done.load()); // the free routine ran only after the setter returned
    EXPECT_FALSE(zelk::attr_set(o, "level", {zelk::float_atom(1)}));
    EXPECT_TRUE(probe::console_has_error("not a live object"));
    zelk::run_pending();
    EXPECT_EQ(c.reached_dead.load(), 0);
}

// An instance is handed out when its creation ends. Another thread that reaches it before (as one
// holding the address of a freed instance does once a new one takes that place) is refused, as
// for a freed one, instead of meeting it half made; the creating thread may set it up.
TEST_F(Churn, AnotherThreadReachesAnInstanceOnlyOnceItsCreationHasEnded) {
    static std::atomic<int> own_set{-1}, other_set{-1};
    while_creating = [](void* o) {
        own_set = zelk::attr_set(o, "level", {zelk::float_atom(2)});
        std::thread other([o] { other_set = zelk::attr_set(o, "level", {zelk::float_atom(3)}); });
        other.join();
    };
    void* o = zelk::create_object("zelktest.churn");
    while_creating = nullptr;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(own_set.load(), 1);
    EXPECT_EQ(other_set.load(), 0);
    EXPECT_TRUE(probe::console_has_error("cannot set \"level\": not a live object"));
    EXPECT_EQ(rec(o)->level, 2.0);
    std::thread after([o] { other_set = zelk::attr_set(o, "level", {zelk::float_atom(4)}); });
    after.join();
    EXPECT_EQ(other_set.load(), 1);
    EXPECT_EQ(rec(o)->level, 4.0);
    zelk::free_object(o);
    zelk::run_pending();
}

// Thousands of instances made and freed in real time with audio running, each with a clock, a
// queue run, a deferred call and a redraw pending, while another thread sets and reads
// attributes of whichever of them it finds.
TEST_F(Churn, ThousandsOfInstancesComeAndGoWhileEverythingIsInFlight) {
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    zelk::dsp_start();
    constexpr int instances = 2000;
    constexpr int slots = 16;
    std::atomic<void*> live[slots] = {};
    std::atomic<bool> stop{false};
    std::atomic<int> calls_taken{0};
    std::thread caller([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            void* o = live[i % slots].load();
            if (o == nullptr) continue;
            if (zelk::attr_set(o, "level", {zelk::float_atom(i % 10)})) calls_taken.fetch_add(1);
            (void)zelk::attr_get(o, "level");
            host_box_redraw(o);
        }
    });
    for (int i = 0; i < instances; ++i) {
        void* made = zelk::create_object("zelktest.churn");
        ASSERT_NE(made, nullptr);
        if (void* old = live[i % slots].exchange(made)) zelk::free_object(old);
        if (i % 8 == 0) zelk::run_for(0.2);
    }
    stop = true;
    caller.join();
    // On a loaded machine the short runs above may never reach a deferred call before its
    // instance goes: the last ones get their turns before they are freed, so that the run is
    // known to have delivered calls of each kind.
    for (int turn = 0; turn < 1000 && (counts().deferred.load() == 0 || counts().queue_runs.load() == 0); ++turn)
        zelk::run_for(2);
    for (auto& slot : live)
        if (void* o = slot.exchange(nullptr)) zelk::free_object(o);
    zelk::run_for(5);
    zelk::dsp_stop();
    zelk::run_pending();
    zelk::console_clear(); // the caller's refused sets to freed instances
    EXPECT_EQ(counts().reached_dead.load(), 0);
    EXPECT_GT(calls_taken.load(), 0);
    EXPECT_GT(counts().queue_runs.load(), 0);
    EXPECT_GT(counts().deferred.load(), 0);
}

} // namespace
