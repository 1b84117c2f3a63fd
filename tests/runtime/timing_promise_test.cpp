// Real time, the host's timing promise as a user observes it, in wall time: a sample reaches the
// object's main-thread drain (a 1 ms clock that sets a queue element, as the scope's does) about
// a millisecond at most after the host received it, plus the main thread's own delay; and the
// main thread sleeps while nothing is due. The bounds are correctness bounds with a generous
// margin for a loaded machine, never speed goals.
#include "tests/runtime/fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

// The drain: the audio thread stamps when a marked block arrives; a periodic 1 ms clock on the
// main thread sets the queue, whose run takes what arrived since the last one.
struct drain_probe {
    std::atomic<int64_t> arrived_ns{0}; // Audio thread: when the last marked block was delivered
    std::atomic<int64_t> marks{0};
    int64_t taken = 0; // Main thread: marks seen by the drain
    std::vector<double> latency_ms;
    std::atomic<int> clock_fires{0};
    void* clock = nullptr;
    void* queue = nullptr;
    bool stop = false;
};

drain_probe* probe_now = nullptr;

void drain_tick(void*) {
    probe_now->clock_fires.fetch_add(1);
    host_queue_set(probe_now->queue);
    if (!probe_now->stop) host_clock_delay_ms(probe_now->clock, 1.0);
}

void drain_run(void*) {
    drain_probe& p = *probe_now;
    const int64_t marks = p.marks.load(std::memory_order_acquire);
    if (marks == p.taken) return;
    p.taken = marks;
    p.latency_ms.push_back(static_cast<double>(steady_ns() - p.arrived_ns.load()) / 1e6);
}

void marking_perform(void*, void*, double** ins, int64_t num_ins, double**, int64_t, int64_t, int64_t, void*) {
    if (num_ins < 1 || ins[0][0] == 0.0) return;
    probe_now->arrived_ns.store(steady_ns());
    probe_now->marks.fetch_add(1, std::memory_order_release);
}

void marking_dsp64(void* object, void* chain, int16_t*, double, int64_t, int64_t) {
    host_symbol* add = host_symbol_intern("dsp_add64");
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &marking_perform, 0, nullptr);
}

host_class* marking_class();

void* new_marking(host_symbol*, int64_t, host_atom*) {
    void* o = host_object_alloc(marking_class());
    host_dsp_setup(o, 1);
    return o;
}

host_class* marking_class() {
    static host_class* cls = [] {
        host_class* c = host_class_new(
            "zelktest.marking", &new_marking, [](void* o) { host_dsp_free(o); }, sizeof(host_instance_header), nullptr,
            8);
        host_class_add_method(c, probe::as_method(&marking_dsp64), "dsp64", HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

// Every `every`th block is marked (its first sample 1), the others silent.
zelk::signal_source marks_every(int64_t every, int frames) {
    return [every, frames](double* out, int n, int64_t first) {
        std::fill(out, out + n, 0.0);
        if ((first / frames) % every == every - 1) out[0] = 1.0;
    };
}

// Ends a run of the drain: its clock, the audio, the work left, its queue and the object fed.
void stop_draining(drain_probe& p, void* object) {
    p.stop = true;
    host_object_free(p.clock);
    zelk::dsp_stop();
    zelk::set_external_audio(false);
    zelk::run_pending();
    host_queue_free(p.queue);
    zelk::free_object(object);
    probe_now = nullptr;
}

double median(std::vector<double> v) {
    if (v.empty()) return 1e9;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Voluntary context switches of the calling thread: how often it went to sleep.
long thread_sleeps() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return use.ru_nvcsw;
}

class TimingPromise : public runtime_test {
protected:
    void TearDown() override {
        zelk::set_scheduler_grain(0);
        runtime_test::TearDown();
    }
};

struct latency_case {
    const char* name;
    bool own_audio_thread; // else an audio server's callback delivers, one block per period
    double grain_ms;
    double bound_ms;  // the promise: the drain's period, or the grain
    bool lends_turns; // the server's thread serves the main thread's turns while it sleeps
};

// A server with a long period (20 ms) shows a host that serves the drain only with the next
// buffer; the runtime's own audio thread, one that serves it on an idle grid of its own.
TEST_F(TimingPromise, ASampleReachesTheDrainAboutAMillisecondAfterItArrived) {
    const latency_case cases[] = {
        {"a server's callback every 20 ms", false, 0, 1, false},
        {"the runtime's own audio thread", true, 0, 1, false},
        {"a server's callback, scheduler grain 8 ms", false, 8, 8, false},
        {"a server's thread that serves the turns while the main thread sleeps", false, 0, 1, true},
    };
    constexpr double margin_ms = 8; // the main thread's own delay on a loaded machine
    for (const latency_case& c : cases) {
        SCOPED_TRACE(c.name);
        marking_class();
        zelk::set_clock_mode(zelk::clock_mode::real_time);
        zelk::set_scheduler_grain(c.grain_ms);
        drain_probe p;
        probe_now = &p;
        void* o = zelk::create_object("zelktest.marking");
        ASSERT_NE(o, nullptr);
        zelk::connect_signal(o, 0, marks_every(c.own_audio_thread ? 16 : 1, 64));
        p.clock = host_clock_new(nullptr, &drain_tick);
        p.queue = host_queue_new(nullptr, &drain_run);
        ASSERT_TRUE(zelk::set_external_audio(!c.own_audio_thread, c.lends_turns));
        zelk::dsp_start();
        std::atomic<bool> stop_driver{false};
        std::thread driver;
        if (!c.own_audio_thread) {
            driver = std::thread([&] {
                while (!stop_driver.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    zelk::deliver_audio_block(64);
                    if (c.lends_turns) zelk::lend_main_turn();
                }
            });
        }
        host_clock_delay_ms(p.clock, 1.0);
        const auto until = steady::now() + std::chrono::seconds(5);
        while (p.latency_ms.size() < 15 && steady::now() < until) zelk::run_for(10);
        stop_driver.store(true);
        if (driver.joinable()) driver.join();
        stop_draining(p, o);

        ASSERT_GE(p.latency_ms.size(), 5u);
        EXPECT_LE(median(p.latency_ms), c.bound_ms + margin_ms);
    }
}

// While nothing is due the main thread sleeps through run_for; it wakes for a clock's turn, for
// audio only while a clock waits for it, and for an interrupt.
TEST_F(TimingPromise, AnIdleMainLoopSleepsUntilSomethingIsDue) {
    marking_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    struct idle_case {
        const char* name;
        bool audio;
    };
    for (const idle_case& c : {idle_case{"no audio", false}, idle_case{"audio running, no clock set", true}}) {
        SCOPED_TRACE(c.name);
        void* o = zelk::create_object("zelktest.marking");
        ASSERT_NE(o, nullptr);
        drain_probe p;
        probe_now = &p;
        if (c.audio) zelk::dsp_start();
        const long before = thread_sleeps();
        zelk::run_for(300);
        const long sleeps = thread_sleeps() - before;
        zelk::dsp_stop();
        zelk::free_object(o);
        probe_now = nullptr;
        EXPECT_LE(sleeps, 3); // one sleep for the whole span, and a little slack for the machine
    }

    // An interrupt from another thread ends the sleep at once, not at the end of a poll.
    zelk::clear_interrupt();
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zelk::interrupt();
    });
    const auto start = steady::now();
    zelk::run_for(5000);
    const double waited_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    interrupter.join();
    zelk::clear_interrupt();
    EXPECT_LT(waited_ms, 2500); // the deadline did not end it
}

// A main loop with descriptors of its own (a display's connection) sleeps in the host's wait
// watching them: it comes back when one of them is ready, and as before for the host's own news
// (here work queued from another thread), long before its deadline either way.
TEST_F(TimingPromise, AWaitWatchingDescriptorsComesBackForThemAndForTheHost) {
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    struct wake_case {
        const char* name;
        bool by_descriptor;
    };
    for (const wake_case& c : {wake_case{"a watched descriptor", true}, wake_case{"work from another thread", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ran{0};
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.by_descriptor) {
                ASSERT_EQ(write(ends[1], "x", 1), 1);
            } else {
                host_defer(
                    nullptr,
                    [](void*, void* ran, int32_t, host_atom*) { static_cast<std::atomic<int>*>(ran)->fetch_add(1); },
                    &ran, 0, nullptr);
            }
        });
        pollfd watched{ends[0], POLLIN, 0};
        const auto start = steady::now();
        zelk::run_one_wake_watching(5000, &watched, 1);
        const double waited_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
        other.join();
        zelk::run_pending();
        EXPECT_LT(waited_ms, 2500); // the deadline did not end it
        if (c.by_descriptor) {
            char byte = 0;
            EXPECT_EQ(read(ends[0], &byte, 1), 1);
        } else {
            EXPECT_EQ(ran.load(), 1);
        }
    }
    close(ends[0]);
    close(ends[1]);
}

// A turn whose work outlasts the clocks' period (a slow paint) holds them up only that long: the
// periods that fell due meanwhile are served at the following turns of the same run, with the
// audio running or without it.
TEST_F(TimingPromise, ClocksDueDuringALongTurnAreServedInTheSameRun) {
    marking_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    struct slow_turn {
        std::atomic<int> fires{0};
        void* clock = nullptr;
        void* queue = nullptr;
        bool stop = false;
    };
    for (const bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "audio running" : "no audio");
        void* o = zelk::create_object("zelktest.marking");
        ASSERT_NE(o, nullptr);
        slow_turn t;
        t.queue = host_queue_new(&t, [](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        t.clock = host_clock_new(&t, [](void* owner) {
            auto* self = static_cast<slow_turn*>(owner);
            if (self->fires.fetch_add(1) == 0) host_queue_set(self->queue); // the first turn is slow
            if (!self->stop) host_clock_delay_ms(self->clock, 1.0);
        });
        if (audio) zelk::dsp_start();
        host_clock_delay_ms(t.clock, 1.0);
        zelk::run_for(200);
        t.stop = true;
        const int fires = t.fires.load();
        host_object_free(t.clock);
        zelk::dsp_stop();
        zelk::run_pending();
        host_queue_free(t.queue);
        zelk::free_object(o);
        // About 200; a held-up clock that is never served again fires once.
        EXPECT_GE(fires, 20);
    }
}

// With a scheduler grain the main thread serves the clocks on that grid: it wakes about once per
// grain step, and the audio does not wake it in between; a 1 ms periodic clock still fires for
// the periods that fell due in the step, all in that wake-up.
TEST_F(TimingPromise, ASchedulerGrainServesClocksOnItsGrid) {
    marking_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    zelk::set_scheduler_grain(25);
    drain_probe p;
    probe_now = &p;
    void* o = zelk::create_object("zelktest.marking");
    ASSERT_NE(o, nullptr);
    p.clock = host_clock_new(nullptr, &drain_tick);
    p.queue = host_queue_new(nullptr, &drain_run);
    zelk::dsp_start();
    host_clock_delay_ms(p.clock, 1.0);
    const long sleeps_before = thread_sleeps();
    const auto start = steady::now();
    zelk::run_for(250);
    const long sleeps = thread_sleeps() - sleeps_before;
    const double span_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    p.stop = true;
    host_object_free(p.clock);
    zelk::dsp_stop();
    zelk::run_pending();
    host_queue_free(p.queue);
    zelk::free_object(o);
    probe_now = nullptr;
    EXPECT_LE(sleeps, static_cast<long>(span_ms / 25) + 3);
    EXPECT_GE(p.clock_fires.load(), static_cast<int>(span_ms / 2)); // a periodic clock keeps its count
}

// "zelktest.markingbox": the marking object as a box, whose paints say which thread made them.
struct painted_by {
    std::thread::id main_thread;
    std::atomic<int> on_main{0};
    std::atomic<int> elsewhere{0};
};
painted_by* paints_now = nullptr;

void paint_marking_box(void*, void*) {
    (std::this_thread::get_id() == paints_now->main_thread ? paints_now->on_main : paints_now->elsewhere).fetch_add(1);
}

host_class* marking_box_class();

void* new_marking_box(host_symbol*, int64_t argc, host_atom* argv) {
    void* o = host_object_alloc(marking_box_class());
    if (o == nullptr) return nullptr;
    if (host_box_new(o, 0, argc, argv) != 0) {
        host_object_free(o);
        return nullptr;
    }
    host_dsp_setup(o, 1);
    host_box_ready(o);
    return o;
}

void free_marking_box(void* o) {
    host_box_dsp_free(o);
    host_box_free(o);
}

host_class* marking_box_class() {
    static host_class* cls = [] {
        host_class* c = host_class_new("zelktest.markingbox", &new_marking_box, &free_marking_box,
                                       sizeof(host_instance_header), nullptr, HOST_ARG_VARARGS);
        host_class_box_init(c, 0);
        host_class_dsp_init_box(c);
        host_class_add_method(c, probe::as_method(&marking_dsp64), "dsp64", HOST_ARG_PRIVATE);
        host_class_add_method(c, reinterpret_cast<host_method>(&paint_marking_box), "paint", HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

// A server's thread that lends itself to the main thread's turns serves them while the main
// thread sleeps: the drain runs with the block that brought the samples, counting as the main
// thread (and never beside it: the drain's own state is unguarded, which ThreadSanitizer
// watches), the box's paints stay on the main thread itself, and the main thread wakes for them,
// not for every block.
TEST_F(TimingPromise, AServersThreadServesTheTurnsWhileTheMainThreadSleeps) {
    marking_box_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    drain_probe p;
    probe_now = &p;
    painted_by paints;
    paints.main_thread = std::this_thread::get_id();
    paints_now = &paints;
    void* box = zelk::create_object("zelktest.markingbox");
    ASSERT_NE(box, nullptr);
    zelk::connect_signal(box, 0, marks_every(1, 64));
    struct drain_threads {
        void* box = nullptr;
        int runs = 0;
        int runs_on_main = 0;   // host_is_main_thread() said so
        int runs_by_driver = 0; // on the server's thread
        std::thread::id driver;
    } d;
    d.box = box;
    static drain_threads* threads_now = nullptr;
    threads_now = &d;
    p.clock = host_clock_new(nullptr, &drain_tick);
    p.queue = host_queue_new(nullptr, [](void* owner) {
        drain_run(owner);
        drain_threads& t = *threads_now;
        ++t.runs;
        if (host_is_main_thread()) ++t.runs_on_main;
        if (std::this_thread::get_id() == t.driver) ++t.runs_by_driver;
        if (t.runs % 10 == 0) host_box_redraw(t.box); // a paint every 10 blocks or so
    });
    ASSERT_TRUE(zelk::set_external_audio(true, true));
    zelk::dsp_start();
    std::atomic<bool> stop_driver{false};
    std::atomic<int> blocks{0};
    std::thread driver([&] {
        while (!stop_driver.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            zelk::deliver_audio_block(64);
            zelk::lend_main_turn();
            blocks.fetch_add(1);
        }
    });
    d.driver = driver.get_id();
    host_clock_delay_ms(p.clock, 1.0);
    zelk::run_for(50); // settles: the first turns, the first paint
    const long sleeps_before = thread_sleeps();
    const int blocks_before = blocks.load();
    zelk::run_for(400);
    const long sleeps = thread_sleeps() - sleeps_before;
    const int blocks_meanwhile = blocks.load() - blocks_before;
    stop_driver.store(true);
    driver.join();
    stop_draining(p, box);
    paints_now = nullptr;
    threads_now = nullptr;

    ASSERT_GE(d.runs, 20);
    EXPECT_EQ(d.runs_on_main, d.runs); // host_is_main_thread() on either thread
    EXPECT_GT(d.runs_by_driver, d.runs / 2);
    EXPECT_LE(median(p.latency_ms), 1 + 8);
    EXPECT_GE(paints.on_main.load(), 2);
    EXPECT_EQ(paints.elsewhere.load(), 0);
    // One wake-up per paint and one per 50 ms, against one per block without the lending.
    EXPECT_LT(sleeps, blocks_meanwhile / 2);
}

} // namespace
