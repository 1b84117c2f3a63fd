// Real time: the audio thread and the main loop (which serves the clocks) together for ~100 ms.
// Nothing here measures speed; it checks that each thread did its part, on its own thread, and
// (under ThreadSanitizer) that they did it without a race.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct shared {
    void reset() {
        for (auto* n : {&ticks, &ticks_on_main, &queue_runs, &queue_runs_off_main, &blocks, &blocks_on_main, &deferred})
            n->store(0);
        frames.store(0);
        stop.store(false);
    }
    std::atomic<int> ticks{0}; // main thread
    std::atomic<int> ticks_on_main{0};
    std::atomic<int> queue_runs{0}; // main thread
    std::atomic<int> queue_runs_off_main{0};
    std::atomic<int> blocks{0}; // audio thread
    std::atomic<int> blocks_on_main{0};
    std::atomic<int64_t> frames{0};
    std::atomic<int> deferred{0};
    std::atomic<bool> stop{false};
    void* clock = nullptr;
    void* queue = nullptr;
};

shared& sh() {
    static shared s;
    return s;
}

void tick(void*) {
    shared& s = sh();
    s.ticks.fetch_add(1);
    if (host_is_main_thread()) s.ticks_on_main.fetch_add(1);
    host_queue_set(s.queue);
    host_defer(
        nullptr, [](void*, void*, int32_t, host_atom*) { sh().deferred.fetch_add(1); }, nullptr, 0, nullptr);
    if (!s.stop.load()) host_clock_delay_ms(s.clock, 1.0);
}

void queue_run(void*) {
    shared& s = sh();
    s.queue_runs.fetch_add(1);
    if (!host_is_main_thread()) s.queue_runs_off_main.fetch_add(1);
}

void perform(void*, void*, double** ins, int64_t num_ins, double**, int64_t, int64_t frames, int64_t, void*) {
    shared& s = sh();
    s.blocks.fetch_add(1);
    if (host_is_main_thread()) s.blocks_on_main.fetch_add(1);
    if (num_ins > 0 && ins[0][0] == 0.0) s.frames.fetch_add(frames); // silence in an unconnected inlet
}

void dsp64(void* object, void* chain, int16_t*, double, int64_t, int64_t) {
    host_symbol* add = host_symbol_intern("dsp_add64");
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &perform, 0, nullptr);
}

host_class* rt_class();

void* new_rt(host_symbol*, int64_t, host_atom*) {
    void* o = host_object_alloc(rt_class());
    host_dsp_setup(o, 1);
    return o;
}

host_class* rt_class() {
    static host_class* cls = [] {
        host_class* c = host_class_new(
            "zelktest.realtime", &new_rt, [](void* o) { host_dsp_free(o); }, sizeof(host_instance_header), nullptr, 8);
        host_class_add_method(c, probe::as_method(&dsp64), "dsp64", HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

class realtime : public runtime_test {
protected:
    // Lets the host run until `done` holds, or for ten seconds at most.
    template <class Condition>
    static void run_until(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) zelk::run_for(5);
    }
};

TEST_F(realtime, scheduler_audio_and_main_loop_run_together) {
    rt_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    ASSERT_EQ(zelk::current_clock_mode(), zelk::clock_mode::real_time);
    shared& s = sh();
    s.reset();
    void* o = make("zelktest.realtime");
    ASSERT_NE(o, nullptr);
    s.clock = host_clock_new(nullptr, &tick);
    s.queue = host_queue_new(nullptr, &queue_run);
    double start = zelk::now_ms();
    int64_t frames_before = zelk::frames_processed();
    zelk::dsp_start();
    host_clock_delay_ms(s.clock, 1.0);
    zelk::run_for(100);
    // A loaded machine may not have given each thread its turn within the 100 ms.
    run_until([&] { return s.ticks.load() > 0 && s.queue_runs.load() > 0 && s.blocks.load() > 0; });
    s.stop.store(true);
    host_object_free(s.clock); // waits for a tick in flight, so nothing ticks after this
    zelk::dsp_stop();
    zelk::run_pending();
    double elapsed = zelk::now_ms() - start;

    EXPECT_GE(elapsed, 100.0);
    EXPECT_GT(s.ticks.load(), 0);
    EXPECT_EQ(s.ticks_on_main.load(), s.ticks.load()); // no thread of its own serves the clocks
    EXPECT_GT(s.queue_runs.load(), 0);
    EXPECT_LE(s.queue_runs.load(), s.ticks.load()); // requests coalesce, never multiply
    EXPECT_EQ(s.queue_runs_off_main.load(), 0);
    EXPECT_EQ(s.deferred.load(), s.ticks.load()); // every deferred call ran on the main loop
    EXPECT_GT(s.blocks.load(), 0);
    EXPECT_EQ(s.blocks_on_main.load(), 0);
    EXPECT_EQ(zelk::frames_processed() - frames_before, s.frames.load());

    host_queue_free(s.queue);
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);
    EXPECT_GE(zelk::now_ms() - start, elapsed); // time stays continuous across the switch
}

// An audio server's callback can drive the engine instead of the runtime's own audio thread:
// one block per call, on the driver's thread, while the scheduler and the main loop run as usual.
TEST_F(realtime, an_external_driver_delivers_every_block_itself) {
    rt_class();
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    shared& s = sh();
    s.reset();
    void* o = make("zelktest.realtime");
    ASSERT_NE(o, nullptr);
    s.clock = host_clock_new(nullptr, &tick);
    s.queue = host_queue_new(nullptr, &queue_run);
    EXPECT_FALSE(zelk::deliver_audio_block(64)); // not external yet
    ASSERT_TRUE(zelk::set_external_audio(true));
    zelk::dsp_start();
    EXPECT_FALSE(zelk::set_external_audio(false)); // not while audio runs
    const int64_t frames_before = zelk::frames_processed();
    zelk::run_for(20);
    EXPECT_EQ(zelk::frames_processed(), frames_before); // no audio thread of the runtime's own

    constexpr int blocks = 200;
    std::atomic<int> delivered{0}, refused{0};
    std::thread driver([&] {
        for (int i = 0; i < blocks; ++i) {
            (zelk::deliver_audio_block(64) ? delivered : refused).fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (zelk::deliver_audio_block(128)) delivered.fetch_add(1000); // another vector size
    });
    host_clock_delay_ms(s.clock, 1.0);
    while (delivered.load() + refused.load() < blocks) zelk::run_for(5);
    driver.join();
    run_until([&] { return s.queue_runs.load() > 0; }); // the scheduler may not have had a turn yet
    s.stop.store(true);
    host_object_free(s.clock);
    zelk::dsp_stop();
    zelk::run_pending();

    EXPECT_EQ(delivered.load(), blocks);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(zelk::frames_processed() - frames_before, int64_t{blocks} * 64);
    EXPECT_EQ(s.blocks.load(), blocks);
    EXPECT_EQ(s.blocks_on_main.load(), 0);
    EXPECT_GT(s.queue_runs.load(), 0);           // the scheduler and the main loop ran beside it
    EXPECT_FALSE(zelk::deliver_audio_block(64)); // audio stopped
    EXPECT_TRUE(zelk::set_external_audio(false));
    host_queue_free(s.queue);
}

} // namespace
