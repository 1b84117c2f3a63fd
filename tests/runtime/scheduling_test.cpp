// Scheduling: clocks, queue elements and deferred calls in both clock modes, and the fixed order
// of virtual time.
#include "fixture.h"
#include "host/platform.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using zelk::clock_mode;

// What ran, with the host time (relative to the test's start) it ran at.
struct timeline {
    double start = 0;
    std::vector<std::string> events;
    void note(const std::string& what) {
        double t = zelk::now_ms() - start;
        events.push_back(what + "@" + zelk::atoms_to_string({zelk::float_atom(std::round(t * 1000) / 1000)}));
    }
};

timeline& tl() {
    static timeline t;
    return t;
}

struct clock_owner {
    std::string name;
    void* clock = nullptr;
    double period = 0;     // > 0: re-arms itself
    void* queue = nullptr; // set when it fires, when not null
    void* deferred_object = nullptr;
};

void clock_tick(void* owner) {
    auto* c = static_cast<clock_owner*>(owner);
    tl().note(c->name);
    if (c->queue != nullptr) host_queue_set(c->queue);
    if (c->deferred_object != nullptr)
        host_defer(
            c->deferred_object,
            [](void*, void* data, int32_t, host_atom*) { tl().note(static_cast<const char*>(data)); },
            const_cast<char*>("deferred"), 0, nullptr);
    if (c->period > 0) host_clock_delay_ms(c->clock, c->period);
}

void queue_run(void* owner) { tl().note(static_cast<const char*>(owner)); }

void block_perform(void*, void*, double**, int64_t, double**, int64_t, int64_t, int64_t, void*) { tl().note("block"); }

void dsp64_installs_block_perform(void* object, void* chain, int16_t*, double, int64_t, int64_t) {
    host_symbol* add = host_symbol_intern("dsp_add64");
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &block_perform, 0, nullptr);
}

void frames_perform(void*, void*, double**, int64_t, double**, int64_t, int64_t frames, int64_t, void*) {
    tl().note("block" + std::to_string(frames));
}

void dsp64_installs_frames_perform(void* object, void* chain, int16_t*, double, int64_t, int64_t) {
    host_symbol* add = host_symbol_intern("dsp_add64");
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &frames_perform, 0, nullptr);
}

class scheduling : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        tl() = timeline{};
        tl().start = zelk::now_ms();
    }
};

TEST_F(scheduling, virtual_time_delivers_blocks_then_clocks_then_main_thread_work) {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.blocks", &probe::new_plain, nullptr, sizeof(host_instance_header), nullptr, 8);
        host_class_add_method(c, probe::as_method(&dsp64_installs_block_perform), "dsp64", HOST_ARG_PRIVATE);
        return c;
    }();
    void* audio = host_object_alloc(cls);
    host_dsp_setup(audio, 0);
    zelk::set_sample_rate(1000);
    zelk::set_vector_size(10); // a block every 10 ms
    zelk::dsp_start();

    void* q = host_queue_new(const_cast<char*>("queue"), &queue_run);
    clock_owner first{"first"}, second{"second"}, periodic{"periodic"}, at_block{"at_block"};
    for (clock_owner* c : {&first, &second, &periodic, &at_block}) c->clock = host_clock_new(c, &clock_tick);
    periodic.period = 7;
    at_block.queue = q;
    at_block.deferred_object = audio;
    host_clock_delay_ms(periodic.clock, 7);
    host_clock_delay_ms(at_block.clock, 10);
    host_clock_delay_ms(first.clock, 5);
    host_clock_delay_ms(second.clock, 5); // same time, set later: fires later

    zelk::advance(20);
    EXPECT_EQ(tl().events,
              (std::vector<std::string>{"first@5.", "second@5.", "periodic@7.", "block@10.", "at_block@10.",
                                        "queue@10.", "deferred@10.", "periodic@14.", "block@20."}));
    EXPECT_DOUBLE_EQ(zelk::now_ms() - tl().start, 20.0);
    zelk::dsp_stop();
    for (clock_owner* c : {&first, &second, &periodic, &at_block}) host_object_free(c->clock);
    host_queue_free(q);
    host_object_free(audio);
    zelk::set_sample_rate(44100);
    zelk::set_vector_size(64);
}

// The end of a file that is not a whole number of blocks goes as one short block, due at the
// end of its last frame; the blocks after it follow on from there, and the clock never goes back
// for one whose end has already passed.
TEST_F(scheduling, a_short_block_is_due_at_its_last_frame_and_later_blocks_follow_on) {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.frames", &probe::new_plain, nullptr, sizeof(host_instance_header), nullptr, 8);
        host_class_add_method(c, probe::as_method(&dsp64_installs_frames_perform), "dsp64", HOST_ARG_PRIVATE);
        return c;
    }();
    void* audio = host_object_alloc(cls);
    host_dsp_setup(audio, 0);
    zelk::set_sample_rate(1000);
    zelk::set_vector_size(10);                  // a block every 10 ms
    EXPECT_FALSE(zelk::advance_short_block(4)); // audio stopped
    zelk::dsp_start();
    const int64_t frames_before = zelk::frames_processed();
    clock_owner before{"clock"};
    before.clock = host_clock_new(&before, &clock_tick);

    zelk::advance(20);
    host_clock_delay_ms(before.clock, 2); // due before the short block ends
    EXPECT_TRUE(zelk::advance_short_block(4));
    zelk::advance(20);
    // Already past the end of the next short block: it runs now.
    zelk::advance(5);
    EXPECT_TRUE(zelk::advance_short_block(3));
    EXPECT_EQ(tl().events, (std::vector<std::string>{"block10@10.", "block10@20.", "clock@22.", "block4@24.",
                                                     "block10@34.", "block10@44.", "block3@49."}));
    EXPECT_DOUBLE_EQ(zelk::now_ms() - tl().start, 49.0);
    EXPECT_EQ(zelk::frames_processed() - frames_before, 47);
    zelk::advance(8);
    EXPECT_EQ(tl().events.back(), "block10@57.");

    zelk::console_clear();
    for (int frames : {0, 11, -1}) {
        EXPECT_FALSE(zelk::advance_short_block(frames)) << frames;
        EXPECT_TRUE(probe::console_has_error("advance_short_block")) << frames;
    }
    EXPECT_EQ(zelk::frames_processed() - frames_before, 57);
    zelk::dsp_stop();
    host_object_free(before.clock);
    host_object_free(audio);
    zelk::set_sample_rate(44100);
    zelk::set_vector_size(64);
}

// Clocks and queue elements keyed by owner address: the routine only names the owner.
std::vector<std::pair<void*, std::string>>& owner_names() {
    static std::vector<std::pair<void*, std::string>> names;
    return names;
}

void note_owner(void* owner) {
    for (const auto& [address, name] : owner_names())
        if (address == owner) tl().note(name);
}

// Freeing an object silences exactly the work owned inside its block, from its first byte to its
// last, among many objects' work: owners just before and just past it, and the other objects,
// keep theirs.
TEST_F(scheduling, freeing_an_object_silences_exactly_the_work_inside_its_block) {
    constexpr int64_t size = 64;
    static host_class* cls = [] {
        return host_class_new("zelktest.block64", &probe::new_plain, nullptr, size, nullptr, 8);
    }();
    std::vector<void*> objects;
    for (int i = 0; i < 8; ++i) objects.push_back(host_object_alloc(cls));
    auto* freed = static_cast<unsigned char*>(objects[3]);
    owner_names() = {{freed, "first byte"},
                     {freed + size - 1, "last byte"},
                     {freed - 1, "just before"},
                     {freed + size, "just past"}};
    // An allocator may put the next object right past the freed one: that address is named once.
    auto named = [](void* address) {
        for (const auto& entry : owner_names())
            if (entry.first == address) return true;
        return false;
    };
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] != freed && !named(objects[i]))
            owner_names().emplace_back(objects[i], "object " + std::to_string(i));
    std::vector<void*> clocks, queues;
    for (const auto& [owner, name] : owner_names()) {
        clocks.push_back(host_clock_new(owner, &note_owner));
        queues.push_back(host_queue_new(owner, &note_owner));
        host_clock_delay_ms(clocks.back(), 5);
    }
    host_queue_set(queues[0]); // a run requested before the free is dropped
    host_object_free(freed);
    for (void* q : queues) host_queue_set(q);
    zelk::advance(10);
    std::vector<std::string> expected;
    for (const char* when : {"@0.", "@5."}) {
        for (const auto& [owner, name] : owner_names()) {
            const auto* p = static_cast<unsigned char*>(owner);
            if (p < freed || p >= freed + size) expected.push_back(name + when);
        }
    }
    EXPECT_EQ(tl().events, expected);
    // The silenced ones are still the owner's to free, and re-arming them does nothing.
    host_clock_delay_ms(clocks[0], 1);
    zelk::advance(5);
    EXPECT_EQ(tl().events.size(), expected.size());
    for (void* c : clocks) host_object_free(c);
    for (void* q : queues) host_queue_free(q);
    for (void* o : objects)
        if (o != freed) host_object_free(o);
    EXPECT_FALSE(probe::console_has_error(""));
}

TEST_F(scheduling, a_clock_can_be_moved_unset_and_set_again) {
    clock_owner c{"c"};
    c.clock = host_clock_new(&c, &clock_tick);
    host_clock_delay_ms(c.clock, 5);
    host_clock_delay_ms(c.clock, 2); // replaces the pending one
    zelk::advance(10);
    host_clock_delay_ms(c.clock, 1);
    host_clock_unset(c.clock);
    host_clock_unset(c.clock); // harmless when idle
    zelk::advance(5);
    host_clock_delay_ms(c.clock, -3); // no earlier than now
    zelk::advance(0);
    EXPECT_EQ(tl().events, (std::vector<std::string>{"c@2.", "c@15."}));
    host_object_free(c.clock);
}

TEST_F(scheduling, the_platform_counter_follows_virtual_time) {
    EXPECT_EQ(platform_monotonic_frequency(), 1000000000);
    int64_t before = platform_monotonic_counter();
    zelk::advance(2.5);
    EXPECT_EQ(platform_monotonic_counter() - before, 2500000);
    zelk::advance(0);
    EXPECT_EQ(platform_monotonic_counter() - before, 2500000);
}

TEST_F(scheduling, bad_driver_calls_are_refused) {
    zelk::advance(-1);
    EXPECT_TRUE(probe::console_has_error("finite time"));
    zelk::set_clock_mode(clock_mode::real_time);
    zelk::console_clear();
    zelk::advance(1);
    EXPECT_TRUE(probe::console_has_error("only in virtual time"));
    zelk::set_clock_mode(clock_mode::virtual_time);
    host_clock_delay_ms(&tl(), 1);
    host_queue_set(&tl());
    EXPECT_TRUE(probe::console_has_error("not a live clock"));
    EXPECT_TRUE(probe::console_has_error("not a live queue element"));
    EXPECT_EQ(host_clock_new(nullptr, nullptr), nullptr);
}

// The same contracts hold whichever driver delivers the work.
// run_for keeps to its deadline even when every piece of work queues another.
TEST_F(scheduling, run_for_returns_at_its_deadline_while_work_keeps_coming) {
    zelk::set_clock_mode(clock_mode::real_time);
    struct requeuer {
        std::atomic<int> runs{0};
        void* queue = nullptr;
    } rq;
    rq.queue = host_queue_new(&rq, [](void* owner) {
        auto* self = static_cast<requeuer*>(owner);
        self->runs.fetch_add(1);
        host_queue_set(self->queue);
        host_defer(
            nullptr, [](void*, void*, int32_t, host_atom*) {}, nullptr, 0, nullptr);
    });
    host_queue_set(rq.queue);
    auto start = std::chrono::steady_clock::now();
    zelk::run_for(30);
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    host_queue_free(rq.queue);
    zelk::run_pending(); // the deferred calls left
    EXPECT_GE(elapsed, 30.0);
    EXPECT_LT(elapsed, 5000.0); // it came back at all (before, it never did)
    EXPECT_GT(rq.runs.load(), 1);
}

// A real-time turn of run_pending returns although every call queues the next one, and a turn
// cut short by slow work postpones the rest: over the turns, every call runs once, in order.
TEST_F(scheduling, a_real_time_turn_returns_while_work_keeps_coming_and_drops_nothing) {
    zelk::set_clock_mode(clock_mode::real_time);
    struct chain {
        std::vector<int> ran;
        int next = 0;
        int last = 0; // the chain's end (a bound, so that a turn that drains it still ends)
        int slow_every = 0;
    };
    static chain c;
    c = chain{};
    c.last = 400;
    c.slow_every = 25;
    static host_defer_routine step = [](void*, void* data, int32_t, host_atom*) {
        const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
        c.ran.push_back(id);
        // A paint slower than the turn's budget, now and then.
        if (id % c.slow_every == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (c.next < c.last)
            host_defer(nullptr, step, reinterpret_cast<void*>(static_cast<intptr_t>(++c.next)), 0, nullptr);
    };
    // Four chains at once, as a box's drain, redraw and two deferred calls are.
    for (int i = 0; i < 4; ++i)
        host_defer(nullptr, step, reinterpret_cast<void*>(static_cast<intptr_t>(c.next++)), 0, nullptr);
    --c.next;
    int turns = 0;
    size_t most_in_a_turn = 0;
    while (c.ran.size() < static_cast<size_t>(c.last) + 1 && turns < 10000) {
        const size_t before = c.ran.size();
        zelk::run_pending();
        ++turns;
        most_in_a_turn = std::max(most_in_a_turn, c.ran.size() - before);
    }
    zelk::run_pending();
    EXPECT_LE(most_in_a_turn, 4u) << "a turn runs only what was queued before it";
    EXPECT_GT(turns, 100);
    ASSERT_EQ(c.ran.size(), static_cast<size_t>(c.last) + 1);
    for (size_t i = 0; i < c.ran.size(); ++i) EXPECT_EQ(c.ran[i], static_cast<int>(i)) << "at " << i;
}

// A turn that meets slow work stops at its budget; what it left runs, in order, in later turns.
TEST_F(scheduling, a_real_time_turn_postpones_what_does_not_fit) {
    zelk::set_clock_mode(clock_mode::real_time);
    static std::vector<int> ran;
    ran.clear();
    constexpr int calls = 6;
    for (int i = 0; i < calls; ++i) {
        host_defer(
            nullptr,
            [](void*, void* data, int32_t, host_atom*) {
                ran.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // longer than a turn
            },
            reinterpret_cast<void*>(static_cast<intptr_t>(i)), 0, nullptr);
    }
    zelk::run_pending();
    EXPECT_LT(ran.size(), static_cast<size_t>(calls));
    EXPECT_GE(ran.size(), 1u);
    for (int turns = 0; ran.size() < static_cast<size_t>(calls) && turns < calls; ++turns) zelk::run_pending();
    ASSERT_EQ(ran.size(), static_cast<size_t>(calls));
    for (int i = 0; i < calls; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

class both_modes : public runtime_test, public ::testing::WithParamInterface<clock_mode> {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        zelk::set_clock_mode(GetParam());
        tl() = timeline{};
        tl().start = zelk::now_ms();
    }
    // Lets the host run for a while in either mode.
    void let_run(double ms) {
        if (GetParam() == clock_mode::virtual_time)
            zelk::advance(ms);
        else
            zelk::run_for(ms);
    }
    // In real time, then lets it run on until `done` holds, or for ten seconds at most: a loaded
    // machine can keep the scheduler thread from its turns for a while.
    template <class Condition>
    void in_real_time_run_until(Condition done) {
        if (GetParam() != clock_mode::real_time) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) zelk::run_for(5);
    }
};

struct counter {
    int runs = 0;
    void* self_queue = nullptr;
    int resets = 0;
};

TEST_P(both_modes, queue_requests_coalesce_into_one_run) {
    counter c;
    void* q = host_queue_new(&c, [](void* owner) {
        auto* k = static_cast<counter*>(owner);
        ++k->runs;
        if (k->resets-- > 0) host_queue_set(k->self_queue); // asked again during its run: runs again
    });
    c.self_queue = q;
    host_queue_set(q);
    host_queue_set(q);
    host_queue_set(q);
    let_run(20);
    EXPECT_EQ(c.runs, 1);
    c.resets = 1;
    host_queue_set(q);
    let_run(20);
    EXPECT_EQ(c.runs, 3);
    host_queue_free(q);
}

struct tally {
    std::atomic<int> fired{0};
};

void note_ran(void*) { tl().note("ran"); }
void note_deferred(void*, void*, int32_t, host_atom*) { tl().note("deferred ran"); }

TEST_P(both_modes, nothing_runs_for_a_freed_object_or_a_freed_clock_or_queue) {
    void* o = make("zelktest.probe");
    void* inside = &probe::as_record(o)->number; // an owner inside the object's block
    void* clock_of_object = host_clock_new(o, &note_ran);
    void* clock_of_member = host_clock_new(inside, &note_ran);
    void* queue_of_object = host_queue_new(o, &note_ran);
    void* freed_clock = host_clock_new(nullptr, &note_ran);
    void* freed_queue = host_queue_new(nullptr, &note_ran);
    // Far enough ahead that they have not fired before the frees, even on a loaded machine under a
    // sanitizer, where this thread can be held off for tens of milliseconds.
    host_clock_delay_ms(clock_of_object, 200);
    host_clock_delay_ms(clock_of_member, 200);
    host_queue_set(queue_of_object);
    host_clock_delay_ms(freed_clock, 200);
    host_queue_set(freed_queue);
    host_defer(o, &note_deferred, nullptr, 0, nullptr);
    host_object_free(freed_clock);
    host_queue_free(freed_queue);
    destroy(o);
    let_run(400);
    EXPECT_TRUE(tl().events.empty());
    // Owned by a freed object, they are still the owner's to free; setting them does nothing.
    host_clock_delay_ms(clock_of_member, 1);
    host_queue_set(queue_of_object);
    let_run(10);
    EXPECT_TRUE(tl().events.empty());
    host_object_free(clock_of_object);
    host_object_free(clock_of_member);
    host_queue_free(queue_of_object);
}

void note_args(void*, void* data, int32_t argc, host_atom* argv) {
    tl().note(std::string(static_cast<const char*>(data)) + " " +
              zelk::atoms_to_string(zelk::atom_list(argv, argv + argc)));
}

TEST_P(both_modes, deferred_calls_run_on_the_main_thread_with_copied_atoms_in_order) {
    void* o = make("zelktest.probe");
    std::vector<host_atom> args = {zelk::long_atom(1), zelk::symbol_atom("x")};
    host_defer(o, &note_args, const_cast<char*>("first"), 2, args.data());
    args[0] = zelk::long_atom(99); // the host took a copy
    host_defer(nullptr, &note_args, const_cast<char*>("second"), 0, nullptr);
    void* q = host_queue_new(const_cast<char*>("queue"), &queue_run);
    host_queue_set(q);
    bool on_main = false;
    host_defer(
        &on_main, [](void*, void*, int32_t, host_atom*) {}, nullptr, 0, nullptr); // not a host object: dropped
    host_defer(
        nullptr, [](void*, void* flag, int32_t, host_atom*) { *static_cast<bool*>(flag) = host_is_main_thread(); },
        &on_main, 0, nullptr);
    let_run(20);
    ASSERT_EQ(tl().events.size(), 3u);
    EXPECT_EQ(tl().events[0].substr(0, tl().events[0].find('@')), "first 1 x");
    EXPECT_EQ(tl().events[1].substr(0, tl().events[1].find('@')), "second ");
    EXPECT_EQ(tl().events[2].substr(0, tl().events[2].find('@')), "queue");
    EXPECT_TRUE(on_main);
    EXPECT_TRUE(probe::console_has_error("host_defer: the object is not live"));
    host_queue_free(q);
}

TEST_P(both_modes, a_clock_that_rearms_itself_keeps_its_period) {
    tally t;
    struct periodic {
        tally* t;
        void* clock;
    } p{&t, nullptr};
    p.clock = host_clock_new(&p, [](void* owner) {
        auto* self = static_cast<periodic*>(owner);
        self->t->fired.fetch_add(1);
        host_clock_delay_ms(self->clock, 5);
    });
    host_clock_delay_ms(p.clock, 5);
    let_run(52);
    in_real_time_run_until([&] { return t.fired.load() >= 2; });
    if (GetParam() == clock_mode::virtual_time)
        EXPECT_EQ(t.fired.load(), 10);
    else
        EXPECT_GE(t.fired.load(), 2); // wall-clock pacing: it ran, and it kept running
    host_clock_unset(p.clock);
    host_object_free(p.clock);
}

// A clock whose routine re-arms it without moving its due time (base + delay == base) would fire
// forever at one instant; the host moves it to the next turn, so time goes on and other work runs.
TEST_P(both_modes, a_clock_rearmed_to_now_fires_at_the_next_turn_after_other_work) {
    for (double delay : {0.0, -1.0, 1e-20, 4.9e-324, 1e-9}) {
        SCOPED_TRACE(delay);
        struct spinner {
            std::atomic<int> fired{0};
            std::atomic<int> queue_runs{0};
            double delay = 0;
            void* clock = nullptr;
            void* queue = nullptr;
        } sp;
        sp.delay = delay;
        sp.queue = host_queue_new(&sp, [](void* owner) { static_cast<spinner*>(owner)->queue_runs.fetch_add(1); });
        sp.clock = host_clock_new(&sp, [](void* owner) {
            auto* self = static_cast<spinner*>(owner);
            self->fired.fetch_add(1);
            host_queue_set(self->queue);
            host_clock_delay_ms(self->clock, self->delay);
        });
        host_clock_delay_ms(sp.clock, 0);
        double start = zelk::now_ms();
        let_run(20); // returns: before, virtual time never got past the first firing
        in_real_time_run_until([&] { return sp.fired.load() >= 1 && sp.queue_runs.load() >= 1; });
        host_clock_unset(sp.clock);
        const double ran_ms = zelk::now_ms() - start;
        host_object_free(sp.clock);
        zelk::run_pending();
        EXPECT_GE(ran_ms, 20.0);
        EXPECT_GE(sp.fired.load(), 1);
        EXPECT_LE(sp.fired.load(), ran_ms + 2); // once a turn of 1 ms
        EXPECT_GE(sp.queue_runs.load(), 1);     // the main thread had its turns in between
        host_queue_free(sp.queue);
    }
}

// interrupt() from another thread (as a signal handler would) ends advance and run_for early,
// however much work is left, and the host goes on normally once it is cleared.
TEST_P(both_modes, an_interrupt_ends_the_run_and_clearing_it_resumes) {
    struct ticker {
        std::atomic<int> fired{0};
        void* clock = nullptr;
    } tk;
    tk.clock = host_clock_new(&tk, [](void* owner) {
        auto* self = static_cast<ticker*>(owner);
        self->fired.fetch_add(1);
        host_clock_delay_ms(self->clock, 1);
    });
    host_clock_delay_ms(tk.clock, 1);
    std::thread interrupter([&tk] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Not before the clock has fired: a loaded machine can hold the scheduler off longer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tk.fired.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zelk::interrupt();
    });
    let_run(1e9); // a million seconds: only the interrupt brings it back
    interrupter.join();
    EXPECT_TRUE(zelk::interrupt_requested());
    EXPECT_GT(tk.fired.load(), 0);
    int fired = tk.fired.load();
    let_run(50); // still set: returns at once
    if (GetParam() == clock_mode::virtual_time) {
        EXPECT_EQ(tk.fired.load(), fired);
    }
    zelk::clear_interrupt();
    EXPECT_FALSE(zelk::interrupt_requested());
    fired = tk.fired.load();
    let_run(10);
    in_real_time_run_until([&] { return tk.fired.load() > fired; });
    EXPECT_GT(tk.fired.load(), fired);
    host_clock_unset(tk.clock);
    host_object_free(tk.clock);
}

INSTANTIATE_TEST_SUITE_P(modes, both_modes, ::testing::Values(clock_mode::virtual_time, clock_mode::real_time),
                         [](const auto& info) { return info.param == clock_mode::virtual_time ? "virtual" : "real"; });

} // namespace
