// Clock and queue calls: a handle the host no longer holds is refused however its memory was
// used since, clocks due together fire in the order they were set however often they were
// re-armed, and a clock that re-arms itself while behind fires once a turn.
#include "tests/runtime/fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk::clock_mode;

std::vector<std::string>& fired() {
    static std::vector<std::string> names;
    return names;
}

void note_owner(void* owner) { fired().push_back(static_cast<const char*>(owner)); }

class ClockQueueCalls : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        fired().clear();
    }
};

// A freed clock's or queue element's handle stays refused, with the same console error, also
// once new ones have been made in its place; and nothing a new one is set for runs through it.
TEST_F(ClockQueueCalls, AFreedHandleIsRefusedAfterNewOnesAreMade) {
    struct kind_of_handle {
        const char* what;
        void* (*make)(void* owner);
        void (*set)(void* handle);
        void (*drop)(void* handle);
        const char* refusal;
    };
    const kind_of_handle kinds[] = {
        {"clock", [](void* o) { return host_clock_new(o, &note_owner); }, [](void* c) { host_clock_delay_ms(c, 1); },
         [](void* c) { host_object_free(c); }, "host_clock_delay_ms: not a live clock"},
        {"queue", [](void* o) { return host_queue_new(o, &note_owner); }, [](void* q) { host_queue_set(q); },
         [](void* q) { host_queue_free(q); }, "host_queue_set: not a live queue element"},
    };
    for (const kind_of_handle& k : kinds) {
        SCOPED_TRACE(k.what);
        void* stale = k.make(const_cast<char*>("stale"));
        ASSERT_NE(stale, nullptr);
        k.set(stale); // pending when freed: the request goes with it
        k.drop(stale);
        // As many new ones as a box's worth of churn makes, each freed but the last few.
        std::vector<void*> fresh;
        for (int i = 0; i < 64; ++i) {
            fresh.push_back(k.make(const_cast<char*>("fresh")));
            ASSERT_NE(fresh.back(), nullptr);
            if (i % 4 != 0) {
                k.drop(fresh.back());
                fresh.pop_back();
            }
        }
        zelk::console_clear();
        k.set(stale);
        EXPECT_TRUE(probe::console_has_error(k.refusal));
        // A pointer into a live one is not one either.
        zelk::console_clear();
        k.set(static_cast<char*>(fresh.front()) + 1);
        EXPECT_TRUE(probe::console_has_error(k.refusal));
        zelk::advance(5);
        EXPECT_TRUE(fired().empty());
        for (void* f : fresh) k.set(f);
        zelk::advance(5);
        EXPECT_EQ(fired(), std::vector<std::string>(fresh.size(), "fresh"));
        fired().clear();
        for (void* f : fresh) k.drop(f);
    }
    zelk::console_clear();
    host_queue_free(&fired()); // not a queue element either
    EXPECT_TRUE(probe::console_has_error("host_queue_free: not a live queue element"));
}

// Clocks due at the same time fire in the order they were last set: re-arming one, from outside
// or from its own routine, puts it behind the others due then.
TEST_F(ClockQueueCalls, ClocksDueTogetherFireInTheOrderTheyWereLastSet) {
    struct rearming {
        std::string name;
        double start = 0;
        void* clock = nullptr;
        int left = 0; // re-arms itself for 2 ms this many more times
    };
    const double start = zelk::now_ms();
    rearming a{"a", start}, b{"b", start}, c{"c", start}, d{"d", start};
    auto routine = [](void* owner) {
        auto* r = static_cast<rearming*>(owner);
        fired().push_back(r->name + "@" + std::to_string(std::lround(zelk::now_ms() - r->start)));
        if (r->left-- > 0) host_clock_delay_ms(r->clock, 2);
    };
    for (rearming* r : {&a, &b, &c, &d}) r->clock = host_clock_new(r, routine);
    a.left = b.left = 2;
    host_clock_delay_ms(a.clock, 2);
    host_clock_delay_ms(b.clock, 2);
    host_clock_delay_ms(c.clock, 4); // set before a and b re-arm for 4
    host_clock_delay_ms(d.clock, 2);
    host_clock_delay_ms(a.clock, 2); // again: now behind b and d
    host_clock_delay_ms(d.clock, 6);
    host_clock_unset(d.clock);
    host_clock_delay_ms(d.clock, 6); // unset and set again: still before a and b re-arm for 6
    zelk::advance(10);
    EXPECT_EQ(fired(), (std::vector<std::string>{"b@2", "a@2", "c@4", "b@4", "a@4", "d@6", "b@6", "a@6"}));
    for (rearming* r : {&a, &b, &c, &d}) host_object_free(r->clock);
}

// Many clocks set, re-armed and unset at random, from outside and from their own routines, fire
// as a list kept in (due time, order set) would have them fire.
TEST_F(ClockQueueCalls, ClocksSetAtRandomFireInDueThenSetOrder) {
    constexpr int clock_count = 40;
    struct random_clock {
        int id = 0;
        void* clock = nullptr;
        int own_delay = 0; // > 0: its routine re-arms it for this many ms
        std::vector<int>* fired = nullptr;
    };
    // The model: when each pending clock is due (whole ms) and when it was set.
    struct pending {
        long due = -1;
        long seq = 0;
    };
    std::vector<random_clock> clocks(clock_count);
    std::vector<pending> model(clock_count);
    std::vector<int> fired_ids;
    long seq = 0, now = 0;
    for (int i = 0; i < clock_count; ++i) {
        clocks[static_cast<size_t>(i)].id = i;
        clocks[static_cast<size_t>(i)].fired = &fired_ids;
        clocks[static_cast<size_t>(i)].clock = host_clock_new(&clocks[static_cast<size_t>(i)], [](void* owner) {
            auto* c = static_cast<random_clock*>(owner);
            c->fired->push_back(c->id);
            if (c->own_delay > 0) host_clock_delay_ms(c->clock, c->own_delay);
        });
    }
    // Whole milliseconds from here on, so that the model's sums are the host's exactly.
    zelk::advance(std::ceil(zelk::now_ms()) - zelk::now_ms());
    std::mt19937 random(20261225);
    std::vector<int> expected;
    for (int step = 0; step < 300; ++step) {
        for (int op = 0; op < 3; ++op) {
            const int i = static_cast<int>(random() % clock_count);
            random_clock& c = clocks[static_cast<size_t>(i)];
            pending& m = model[static_cast<size_t>(i)];
            switch (random() % 4) {
            case 0:
                host_clock_unset(c.clock);
                m.due = -1;
                break;
            case 1:
                c.own_delay = static_cast<int>(random() % 4);
                break;
            default: {
                const int delay = static_cast<int>(random() % 6);
                host_clock_delay_ms(c.clock, delay);
                m = pending{now + delay, seq++};
            }
            }
        }
        // A millisecond on: what falls due by then fires in (due, set) order, and a clock its
        // routine re-arms takes its place behind those set before.
        ++now;
        for (;;) {
            int first = -1;
            for (int i = 0; i < clock_count; ++i) {
                const pending& m = model[static_cast<size_t>(i)];
                if (m.due < 0 || m.due > now) continue;
                const pending* f = first < 0 ? nullptr : &model[static_cast<size_t>(first)];
                if (f == nullptr || m.due < f->due || (m.due == f->due && m.seq < f->seq)) first = i;
            }
            if (first < 0) break;
            expected.push_back(first);
            pending& m = model[static_cast<size_t>(first)];
            const int own = clocks[static_cast<size_t>(first)].own_delay;
            m = own > 0 ? pending{m.due + own, seq++} : pending{};
        }
        zelk::advance(1);
        ASSERT_EQ(fired_ids, expected) << "at step " << step;
    }
    for (random_clock& c : clocks) host_object_free(c.clock);
}

// In real time a main thread held off for a while finds its periodic clocks behind: each fires
// once a turn, in the order they were set, and the work it queues runs in the same turn.
TEST_F(ClockQueueCalls, ClocksBehindTheirPeriodFireOnceATurn) {
    zelk::set_clock_mode(clock_mode::real_time);
    struct periodic {
        const char* name;
        void* clock = nullptr;
        void* queue = nullptr;
    };
    periodic x{"x"}, y{"y"};
    for (periodic* p : {&x, &y}) {
        p->queue = host_queue_new(const_cast<char*>(p == &x ? "x ran" : "y ran"), &note_owner);
        p->clock = host_clock_new(p, [](void* owner) {
            auto* self = static_cast<periodic*>(owner);
            fired().push_back(self->name);
            host_queue_set(self->queue);
            host_clock_delay_ms(self->clock, 1);
        });
    }
    host_clock_delay_ms(x.clock, 1);
    host_clock_delay_ms(y.clock, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // thirty periods behind
    zelk::run_pending();
    EXPECT_EQ(fired(), (std::vector<std::string>{"x", "y", "x ran", "y ran"}));
    for (int turn = 0; turn < 10; ++turn) {
        SCOPED_TRACE(turn);
        fired().clear();
        zelk::run_pending();
        // Each at most once; when both, x before y and the runs after both.
        const std::vector<std::string>& f = fired();
        EXPECT_LE(std::count(f.begin(), f.end(), "x"), 1);
        EXPECT_LE(std::count(f.begin(), f.end(), "y"), 1);
        if (f.size() == 4) {
            EXPECT_EQ(f, (std::vector<std::string>{"x", "y", "x ran", "y ran"}));
        }
    }
    for (periodic* p : {&x, &y}) {
        host_object_free(p->clock);
        host_queue_free(p->queue);
    }
}

} // namespace
