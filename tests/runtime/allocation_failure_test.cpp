// Allocation failure injected into instance creation and the host's own services: every failure
// ends in a clear answer (null, a console error), no exception escapes a C entry point, nothing
// is leaked (counted here; LeakSanitizer in the sanitizer run), and the host works afterwards.
//
// This program replaces the global operator new so that one chosen allocation fails; it runs
// apart from the other runtime tests so that nothing else shares the replacement.
#include "tests/runtime/fixture.h"
#include "tests/support/replaced_operator_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// > 0: the allocation that brings it to 0 fails. Main thread only (virtual time: no other
// thread of the host runs).
long fail_countdown = 0;
// Blocks allocated through operator new and not yet deleted.
std::atomic<long> outstanding{0};

} // namespace

void* replaced_operator_new::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    if (fail_countdown > 0 && --fail_countdown == 0) {
        return nullptr; // the one that fails
    }
    void* p = system_allocate(bytes, alignment);
    if (p != nullptr) outstanding.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void replaced_operator_new::release(void* block) noexcept {
    if (block == nullptr) return;
    outstanding.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

namespace {

// "zelktest.fragile": a box with a clock, a queue element and an outlet, written as a careful
// plug-in is: when the host cannot give it something, it frees what it has and fails.
struct fragile_record {
    host_instance_header header;
    double level;
    void* clock;
    void* queue;
};

void nothing(void*) {}

host_class* fragile_class();

void free_fragile(void* o) {
    auto* r = static_cast<fragile_record*>(o);
    if (r->clock != nullptr) host_object_free(r->clock);
    if (r->queue != nullptr) host_queue_free(r->queue);
    host_box_free(o);
}

void* new_fragile(host_symbol*, int64_t argc, host_atom* argv) {
    void* o = host_object_alloc(fragile_class());
    if (o == nullptr) return nullptr;
    auto* r = static_cast<fragile_record*>(o);
    bool made = host_box_new(o, 0, argc, argv) == 0;
    made = made && (r->clock = host_clock_new(o, &nothing)) != nullptr;
    made = made && (r->queue = host_queue_new(o, &nothing)) != nullptr;
    made = made && host_outlet_new(o, nullptr) != nullptr;
    if (made) {
        void* dictionary = host_object_dictionary_arg(argc, argv);
        if (dictionary != nullptr) host_attr_dictionary_process(o, dictionary);
        host_clock_delay_ms(r->clock, 5);
        host_queue_set(r->queue);
    }
    if (!made) {
        host_object_free(o);
        return nullptr;
    }
    return o;
}

host_class* fragile_class() {
    static host_class* cls = [] {
        host_class* c = host_class_new("zelktest.fragile", &new_fragile, &free_fragile, sizeof(fragile_record), nullptr,
                                       HOST_ARG_VARARGS);
        host_class_box_init(c, 0);
        host_class_add_attribute(c, host_attr_offset_new("level", host_symbol_intern("float64"), 0, nullptr, nullptr,
                                                         offsetof(fragile_record, level)));
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

class AllocationFailure : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        fragile_class();
    }
    void TearDown() override {
        fail_countdown = 0;
        runtime_test::TearDown();
    }

    // Runs `attempt` with the n-th allocation failing, for n = 1, 2, ... until an attempt makes
    // no allocation fail; `undo` releases what a successful attempt made. After each attempt
    // the host's blocks must be back to what they were, but for `kept` blocks that are the
    // host's for good by design. Returns how many attempts failed.
    template <class Attempt, class Undo>
    int fail_each_allocation(Attempt attempt, Undo undo, long kept = 0) {
        // Once unhindered first: names, class records and tables the first use makes stay.
        undo(attempt());
        settle();
        int failures = 0;
        for (long n = 1; n < 10000; ++n) {
            SCOPED_TRACE(n);
            // Twice: the first failure at a point may grow a table that keeps its room (a hash
            // map's buckets, a queue's blocks); the second must leave everything as it found it.
            long before = 0;
            bool hit = false;
            for (int round = 0; round < 2; ++round) {
                before = outstanding.load();
                fail_countdown = n;
                auto result = attempt();
                hit = fail_countdown == 0;
                fail_countdown = 0;
                undo(result);
                settle();
            }
            if (!hit) break; // made without a failure: what it made may live on (an outlet does)
            EXPECT_GE(outstanding.load(), before);
            EXPECT_LE(outstanding.load(), before + kept) << "blocks left behind";
            ++failures;
        }
        return failures;
    }

    static void settle() {
        zelk::run_pending();
        zelk::console_clear();
    }
};

TEST_F(AllocationFailure, InterningANameAnswersNullAndKeepsNothing) {
    int failures = 0;
    for (long n = 1; n <= 3; ++n) {
        fail_countdown = n;
        host_symbol* s = host_symbol_intern("a name interned for the first time");
        bool hit = fail_countdown == 0;
        fail_countdown = 0;
        if (!hit) break;
        ++failures;
        EXPECT_EQ(s, nullptr);
    }
    EXPECT_GT(failures, 0);
    host_symbol* s = host_symbol_intern("a name interned for the first time");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "a name interned for the first time");
    EXPECT_EQ(host_symbol_intern("a name interned for the first time"), s);
}

TEST_F(AllocationFailure, HostServicesAnswerNullWithAnErrorAndLeakNothing) {
    void* owner = zelk::create_object("zelktest.fragile");
    ASSERT_NE(owner, nullptr);
    struct service {
        const char* what;
        void* (*make)(void* owner);
        void (*drop)(void* made);
    };
    const service services[] = {
        {"host_clock_new", [](void* o) { return host_clock_new(o, &nothing); }, [](void* c) { host_object_free(c); }},
        {"host_queue_new", [](void* o) { return host_queue_new(o, &nothing); }, [](void* q) { host_queue_free(q); }},
        {"host_dictionary_new", [](void*) { return host_dictionary_new(); }, [](void* d) { host_object_free(d); }},
        {"host_outlet_new", [](void* o) { return host_outlet_new(o, nullptr); }, [](void*) {}},
    };
    for (const service& s : services) {
        SCOPED_TRACE(s.what);
        int failures = fail_each_allocation(
            [&] {
                void* made = s.make(owner);
                if (made == nullptr && std::string(s.what) != "host_dictionary_new") {
                    EXPECT_TRUE(probe::console_has_error("out of memory"));
                }
                return made;
            },
            [&](void* made) {
                if (made != nullptr) s.drop(made);
            });
        EXPECT_GT(failures, 0);
    }
    zelk::free_object(owner);
}

// Every allocation of a creation from box text fails in turn, the plug-in's and the host's.
TEST_F(AllocationFailure, AFailedCreationReportsAndLeavesNothingBehind) {
    const std::string text = "zelktest.fragile @level 0.5"; // made before any allocation fails
    int failures = fail_each_allocation(
        [&] {
            void* o = zelk::create_object(text);
            if (o == nullptr) {
                EXPECT_GT(probe::console_error_count(), 0u);
            }
            return o;
        },
        [](void* o) {
            if (o != nullptr) zelk::free_object(o);
        },
        // The name an object is registered under at its first notification is a symbol, and
        // symbols are never freed: its text, its record and its table entry.
        3);
    EXPECT_GT(failures, 10);
    // Nothing else broke: a creation now works and the object is whole.
    void* o = zelk::create_object("zelktest.fragile @level 0.5");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(zelk::attr_get(o, "level").value_or(zelk::atom_list{}).size(), 1u);
    zelk::free_object(o);
}

} // namespace
