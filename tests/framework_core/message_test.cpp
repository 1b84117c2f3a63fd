// Messages: name and type settling, the call path with its hand-over to the main thread, the
// host routines of each row, and the registration order the host records.
#include "framework/message.h"
#include "framework/message_registration.h"
#include "framework/object.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// What a handler saw.
struct call_seen {
    // Holds the name given to record(), which can differ from the name the host knows: a "float"
    // sent to the talker is recorded here as "number".
    std::string message;
    atoms args;
    int inlet;
};

// Calls that reached any talker's handlers: counted outside the objects, so that a test can
// count calls that would reach an object already freed.
std::atomic<int>& calls_reached() {
    // The count runs on across the tests of this program, so a test that reads it sets it to zero
    // first.
    static std::atomic<int> count{0};
    return count;
}

// A class with a message for each registration row, all recording their calls.
struct talker : object<talker> {
    explicit talker(const atoms& = {}) {}

    // Declared before the messages, so it is destroyed after them: the handlers that push into it
    // go first.
    std::vector<call_seen> seen;
    // Returned by copy from each recorded call. It starts out empty, so a test that needs a result
    // sets it before calling.
    atoms answer;

    // Builds a handler that notes its call and hands back the current answer. The name is captured
    // by value because the handler runs long after the parameter is gone; the object is captured
    // by pointer, so the handler is good only while this talker lives.
    function record(const std::string& name) {
        return [this, name](const atoms& args, int inlet) -> atoms {
            // Counted first, without using anything of the object, so the count does not depend on
            // the state of the object's members.
            calls_reached().fetch_add(1);
            seen.push_back({name, args, inlet});
            return answer;
        };
    }

    message<> bang{this, "bang", record("bang")};
    // Registered as "float". As the talker declares no "integer", the host's "int" is fed to this
    // message too.
    message<> number{this, "number", record("number")};
    message<> anything{this, "anything", record("anything")};
    message<> dblclick{this, "dblclick", record("dblclick")};
    message<> loadbang{this, "loadbang", record("loadbang")};
    message<> getplaystate{this, "getplaystate", record("getplaystate")};
    message<> dictionary{this, "dictionary", record("dictionary")};
    message<> patchlineupdate{this, "patchlineupdate", record("patchlineupdate")};
    message<> fileusage{this, "fileusage", record("fileusage")};
    // The host reaches this one under another name, "appendtodictionary"; "savestate" itself is
    // not among the class's methods.
    message<> savestate{this, "savestate", record("savestate")};
    message<> dspsetup{this, "dspsetup", record("dspsetup")};
    message<> setup_of_class{this, "zelkclass_setup", record("zelkclass_setup")};
    message<> texts{this, "texts", record("texts"), "", text_list_message};
    message<> query{this, "query", record("query"), "", HOST_ARG_VARARGS_RESULT};
    message<> generic{this, "generic", record("generic")};
    // Asks for a float argument, yet the host records the method as HOST_ARG_VARARGS, so the
    // handler still receives a list of atoms.
    message<> fixed_float{this, "fixed_float", record("fixed_float"), "", HOST_ARG_FLOAT};
    message<> private_setup{this, "setup", record("setup")};
};

// Two inlets: calls without an inlet ask the host which one the message came through.
struct two_inlets : object<two_inlets> {
    explicit two_inlets(const atoms& = {}) {
        // Stand-ins for two declared inlets: only their number matters here.
        inlets().assign(2, nullptr);
    }
    // A derived destructor runs before its base's, so the null entries are gone by the time the
    // object base is torn down.
    ~two_inlets() override { inlets().clear(); }
    std::vector<int> inlets_seen;
    // Notes the inlet after call() has settled it, which may differ from what the caller passed.
    message<> generic{this, "generic", [this](const atoms&, int inlet) -> atoms {
                          inlets_seen.push_back(inlet);
                          return {};
                      }};
};

// The counterpart with a single inlet: there is nothing to choose between, so a call without an
// inlet is given 0 even when the host sent the message through another number.
struct one_inlet : object<one_inlet> {
    explicit one_inlet(const atoms& = {}) { inlets().assign(1, nullptr); }
    ~one_inlet() override { inlets().clear(); }
    std::vector<int> inlets_seen;
    message<> generic{this, "generic", [this](const atoms&, int inlet) -> atoms {
                          inlets_seen.push_back(inlet);
                          return {};
                      }};
};

// Differs from a plain class through the "multitouch" tag, which changes how some mouse messages
// are named and typed: "mousedown" becomes "mt_mousedown", while "mousedragdelta" keeps its name
// and becomes private.
struct multitouch_talker : object<multitouch_talker> {
    static constexpr const char* class_tags = "ui,multitouch";
    explicit multitouch_talker(const atoms& = {}) {}
};

TEST(MessageNames, SettledAtConstruction) {
    struct expectation {
        const char* declared;
        bool multitouch;
        const char* registered;
        int32_t host_type;
    };
    const expectation cases[] = {
        {"integer", false, "int", HOST_ARG_LONG},
        {"number", false, "float", HOST_ARG_FLOAT},
        {"paint", false, "paint", HOST_ARG_PRIVATE},
        {"notify", false, "notify", HOST_ARG_PRIVATE},
        {"zelkclass_setup", false, "zelkclass_setup", HOST_ARG_PRIVATE},
        {"mousedown", false, "mousedown", HOST_ARG_PRIVATE},
        {"mousedrag", false, "mousedrag", HOST_ARG_VARARGS},
        {"key", false, "key", HOST_ARG_VARARGS},
        {"bang", false, "bang", HOST_ARG_VARARGS},
        {"anything", false, "anything", HOST_ARG_VARARGS},
        {"mousedown", true, "mt_mousedown", HOST_ARG_PRIVATE},
        {"mousedrag", true, "mt_mousedrag", HOST_ARG_VARARGS},
        {"mousedragdelta", true, "mousedragdelta", HOST_ARG_PRIVATE},
        {"paint", true, "paint", HOST_ARG_PRIVATE},
    };
    // Both owners outlive the loop, while each message under test lives for one round of it and
    // leaves its owner again at the end of that round.
    prototype<talker> plain;
    prototype<multitouch_talker> touch;
    for (const auto& [declared, multitouch, registered, host_type] : cases) {
        // The two prototypes hold unrelated types, so both arms are cast to the shared base to
        // give the conditional one type.
        object_base& owner = multitouch ? static_cast<object_base&>(*touch) : static_cast<object_base&>(*plain);
        // An empty handler is enough, because name and type are settled in the constructor and
        // nothing here calls the message.
        const message<> m{&owner, declared, {}};
        EXPECT_EQ(m.registered_name, symbol{registered}) << declared;
        EXPECT_EQ(m.host_type, host_type) << declared;
        // Lookup goes by the registered name, not the declared one: the message declared "integer"
        // is found under "int".
        EXPECT_EQ(owner.find_message(registered), &m) << declared;
    }
    // A destroyed message is no longer found.
    EXPECT_EQ(plain->find_message("int"), nullptr);
}

TEST(MessageNames, LaterMessageOfTheSameNameReplacesTheEarlier) {
    prototype<talker> t;
    // The talker's own "bang" was added while the talker was being built, so this one comes second
    // and wins. Declared after its owner, it is also destroyed before it.
    const message<> again{t.object, "bang", {}};
    EXPECT_EQ(t->find_message("bang"), &again);
}

TEST(MessageCall, OnTheMainThreadRunsAtOnce) {
    prototype<talker> t;
    // The answer can be checked below because a call on the main thread returns the handler's own
    // result; a deferred call would return an empty list.
    t->answer = {7};
    const atoms result = t->generic.call({1, 2}, 3);
    ASSERT_EQ(t->seen.size(), 1u);
    EXPECT_EQ(t->seen[0].args.size(), 2u);
    EXPECT_EQ(t->seen[0].inlet, 3);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(static_cast<int>(result[0]), 7);

    // A lone atom is accepted in place of a list and reaches the handler as a list of one.
    t->generic.call(atom{5}, 0);
    ASSERT_EQ(t->seen.size(), 2u);
    ASSERT_EQ(t->seen[1].args.size(), 1u);
    EXPECT_EQ(static_cast<int>(t->seen[1].args[0]), 5);
}

TEST(MessageCall, PrototypeKeepsNoInlet) {
    prototype<two_inlets> p;
    // The class has two inlets, which would normally make call() ask the host, but a prototype has
    // no host object to ask about, so -1 passes through unchanged.
    p->generic.call({}, -1);
    EXPECT_EQ(p->inlets_seen, std::vector<int>{-1});
}

TEST(MessageCall, EmptyHandlerThrows) {
    prototype<talker> t;
    // Building a message without a handler is allowed; the failure comes from calling it, as
    // std::function throws when it is empty.
    message<> empty{t.object, "empty", {}};
    EXPECT_THROW(empty.call({}, -1), std::bad_function_call);
}

TEST(MessageCall, InletComesFromTheHostWithTwoOrMoreInlets) {
    void* two = hand_class<two_inlets>::create_object("framework_core.two_inlets");
    void* one = hand_class<one_inlet>::create_object("framework_core.one_inlet");
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, nullptr);
    // Both objects get the message through inlet 1. The first reports 1, since with two inlets the
    // host is asked; the second reports 0.
    ASSERT_TRUE(zelk::send_message(two, "generic", {}, 1));
    ASSERT_TRUE(zelk::send_message(one, "generic", {}, 1));
    hand_class<two_inlets>::of(two)->generic.call({}, 4); // an inlet given is kept
    EXPECT_EQ(hand_class<two_inlets>::of(two)->inlets_seen, (std::vector<int>{1, 4}));
    EXPECT_EQ(hand_class<one_inlet>::of(one)->inlets_seen, std::vector<int>{0});
    zelk::free_object(two);
    zelk::free_object(one);
}

// Joins before returning, so whatever the function deferred is already waiting when the test goes
// on, and the function may capture the test's locals by reference.
template <class F>
void on_other_thread(F&& f) {
    std::thread t{std::forward<F>(f)};
    t.join();
}

class MessageDeferral : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs whatever earlier tests left waiting, so that only this test's calls are in the
        // host's queue.
        zelk::run_pending();
        obj = hand_class<talker>::create_object("framework_core.talker");
        ASSERT_NE(obj, nullptr);
        t = hand_class<talker>::of(obj);
    }
    void TearDown() override {
        // Waiting calls run while the object still exists; the object is freed after that. A test
        // that frees the object itself sets the pointer to null, which skips the second free.
        zelk::run_pending();
        if (obj != nullptr) zelk::free_object(obj);
    }
    void* obj = nullptr;
    talker* t = nullptr;
};

TEST_F(MessageDeferral, ThreeWaitingCallsRunInOrderAndTheFourthIsLost) {
    t->answer = {1};
    std::vector<atoms> results;
    on_other_thread([&] {
        // Each call carries its own number. Calls 0, 1 and 2 fill the queue; call 3 finds it full
        // and is dropped, which its caller cannot tell from the result, as all four return an
        // empty list.
        for (int i = 0; i < 4; ++i) results.push_back(t->generic.call({i}, 0));
    });
    // Empty although the answer is {1}: the handler has not run yet, so there is no result to
    // return.
    for (const atoms& r : results) EXPECT_TRUE(r.empty());
    EXPECT_TRUE(t->seen.empty());
    zelk::run_pending();
    ASSERT_EQ(t->seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(t->seen[i].args.at(0)), i);
        EXPECT_EQ(t->seen[i].inlet, 0);
    }
    // The queue has room again.
    on_other_thread([&] { t->generic.call({9}, 0); });
    zelk::run_pending();
    ASSERT_EQ(t->seen.size(), 4u);
    EXPECT_EQ(static_cast<int>(t->seen[3].args.at(0)), 9);
}

TEST_F(MessageDeferral, CallsFromTwoThreadsAtOnceEachRunOnceInTheirThreadsOrder) {
    // Two threads call the same message as fast as they can while the main thread runs what
    // they deferred. Calls past the three waiting ones are lost; every other one runs once.
    constexpr int calls_per_thread = 2000;
    // Counts the callers still at work. Each one lowers it after its last call, so once it reaches
    // zero no more calls can be added.
    std::atomic<int> running{2};
    const auto caller = [&](int thread) {
        // The first atom names the thread and the second counts its calls, so {1, 7} is the eighth
        // call of the second thread and each thread's order can be checked on its own.
        for (int k = 0; k < calls_per_thread; ++k) t->generic.call({thread, k}, 0);
        running.fetch_sub(1);
    };
    std::thread first{caller, 0};
    std::thread second{caller, 1};
    while (running.load() > 0) zelk::run_pending();
    first.join();
    second.join();
    // Picks up calls that were deferred after the loop's last pass but before the loop saw the
    // count at zero.
    zelk::run_pending();

    EXPECT_EQ(t->generic.call_queue.peek(), nullptr); // no record left without its deferral
    // Starts below the first call number, so that call 0 passes the strict comparison.
    int last[2] = {-1, -1};
    for (const call_seen& c : t->seen) {
        ASSERT_EQ(c.args.size(), 2u);
        const int thread = static_cast<int>(c.args[0]);
        const int k = static_cast<int>(c.args[1]);
        ASSERT_TRUE(thread == 0 || thread == 1) << thread;
        // Strictly greater rejects both a repeated call and a reordered one but allows gaps, since
        // calls may be lost: 0, 1, 5 passes, while 1, 1 and 2, 1 fail.
        ASSERT_GT(k, last[thread]) << "thread " << thread;
        last[thread] = k;
    }
    // Without this, a run in which no call arrived would pass, as the loop above would have
    // nothing to check.
    EXPECT_GT(t->seen.size(), 0u);
}

TEST_F(MessageDeferral, FreedObjectsDropTheirWaitingCalls) {
    void* kept = hand_class<talker>::create_object("framework_core.talker");
    ASSERT_NE(kept, nullptr);
    calls_reached() = 0;
    on_other_thread([&] {
        t->generic.call({1}, 0);
        hand_class<talker>::of(kept)->generic.call({2}, 0);
    });
    // Freed with its call still waiting; the pending work must run after this, or the call would
    // simply reach the live object.
    zelk::free_object(obj);
    // Keeps TearDown from freeing the object a second time.
    obj = nullptr;
    zelk::run_pending();
    // The call waiting for the freed object is dropped; the one for the live object runs.
    EXPECT_EQ(calls_reached().load(), 1);
    ASSERT_EQ(hand_class<talker>::of(kept)->seen.size(), 1u);
    EXPECT_EQ(static_cast<int>(hand_class<talker>::of(kept)->seen[0].args.at(0)), 2);
    zelk::free_object(kept);
}

TEST_F(MessageDeferral, ADestroyedMessageIsNeverReached) {
    // The prototype has no host object, so the host keeps its deferred calls alive.
    auto p = std::make_unique<prototype<talker>>();
    auto kept = std::make_unique<prototype<talker>>();
    calls_reached() = 0;
    on_other_thread([&] {
        (*p)->generic.call({1}, 0);
        (*kept)->generic.call({2}, 0);
    });
    p.reset();
    zelk::run_pending();
    EXPECT_EQ(calls_reached().load(), 1);
    ASSERT_EQ((*kept)->seen.size(), 1u);
    EXPECT_EQ(static_cast<int>((*kept)->seen[0].args.at(0)), 2);
}

TEST_F(MessageDeferral, ReadersOfResultsGetNothingFromADeferredCall) {
    t->answer = {1, 2.5, 3};
    // These starting values are ones the answer does not contain, so any write by the routine
    // would show.
    int32_t state = -1;
    double position = -1.0;
    int32_t loop = -1;
    // Off the main thread the call returns an empty list, so the routine has nothing to copy and
    // leaves all three places alone, although the handler's answer would fill them.
    on_other_thread([&] { message_routines::getplaystate(obj, &state, &position, &loop); });
    EXPECT_EQ(state, -1);
    EXPECT_EQ(position, -1.0);
    EXPECT_EQ(loop, -1);
    host_atom result{};
    on_other_thread([&] { message_routines::with_result(obj, symbol{"query"}, 0, nullptr, &result); });
    EXPECT_EQ(result.kind, HOST_ATOM_NOTHING);
    zelk::run_pending();
}

class MessageRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        obj = hand_class<talker>::create_object("framework_core.talker");
        ASSERT_NE(obj, nullptr);
        t = hand_class<talker>::of(obj);
    }
    void TearDown() override { zelk::free_object(obj); }

    // Checks that exactly one call was recorded and returns it. EXPECT is used because gtest's
    // ASSERT macros need a function returning void. With no call it returns a static empty record,
    // so the reference stays valid; otherwise the reference points into the vector and lasts until
    // that is cleared or grows.
    const call_seen& only_call() {
        EXPECT_EQ(t->seen.size(), 1u);
        static const call_seen none{};
        return t->seen.empty() ? none : t->seen.back();
    }

    void* obj = nullptr;
    talker* t = nullptr;
};

TEST_F(MessageRoutines, AnythingGetsTheSelectorFirst) {
    // The talker has no message called "hello", so it falls to "anything", which needs the
    // selector as an extra first atom to know what was sent: two atoms sent, three received.
    ASSERT_TRUE(zelk::send_message(obj, "hello", {zelk::long_atom(1), zelk::long_atom(2)}));
    const call_seen& c = only_call();
    EXPECT_EQ(c.message, "anything");
    ASSERT_EQ(c.args.size(), 3u);
    EXPECT_EQ(static_cast<symbol>(c.args[0]), symbol{"hello"});
    EXPECT_EQ(static_cast<int>(c.args[1]), 1);
    EXPECT_EQ(static_cast<int>(c.args[2]), 2);
}

TEST_F(MessageRoutines, GenericGetsTheAtomsWithoutTheSelector) {
    ASSERT_TRUE(zelk::send_message(obj, "generic", {zelk::long_atom(1), zelk::long_atom(2)}));
    const call_seen& c = only_call();
    EXPECT_EQ(c.message, "generic");
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(static_cast<int>(c.args[0]), 1);
    EXPECT_EQ(static_cast<int>(c.args[1]), 2);
}

TEST_F(MessageRoutines, NumbersReachFloatAsTheyCame) {
    ASSERT_TRUE(zelk::send_message(obj, "float", {zelk::float_atom(2.5)}));
    // Goes to the same handler as the float before it, and the atom keeps its kind: 3 arrives as a
    // long, not as 3.0.
    ASSERT_TRUE(zelk::send_message(obj, "int", {zelk::long_atom(3)}));
    ASSERT_EQ(t->seen.size(), 2u);
    EXPECT_EQ(t->seen[0].message, "number");
    EXPECT_EQ(t->seen[0].args.at(0).kind(), HOST_ATOM_FLOAT);
    EXPECT_EQ(static_cast<double>(t->seen[0].args.at(0)), 2.5);
    EXPECT_EQ(t->seen[1].message, "number");
    EXPECT_EQ(t->seen[1].args.at(0).kind(), HOST_ATOM_LONG);
    EXPECT_EQ(static_cast<int>(t->seen[1].args.at(0)), 3);
}

TEST_F(MessageRoutines, BangTakesNoArguments) {
    ASSERT_TRUE(zelk::send_message(obj, "bang", {}));
    EXPECT_EQ(only_call().message, "bang");
    EXPECT_TRUE(only_call().args.empty());
}

TEST_F(MessageRoutines, ResultRoutineCopiesTheFirstAtom) {
    // Two atoms, though the result has room for one: 42 is copied and 1 is dropped.
    t->answer = {42, 1};
    host_atom given[1]{};
    host_atom_set_long(&given[0], 5);
    host_atom result{};
    message_routines::with_result(obj, symbol{"query"}, 1, given, &result);
    // Checked before the routine is called again, because only_call() expects a single recorded
    // call.
    EXPECT_EQ(only_call().message, "query");
    EXPECT_EQ(host_atom_get_long(&result), 42);
    message_routines::with_result(obj, symbol{"query"}, 1, given, nullptr); // no place: fine
    // An empty answer has no first atom to copy, so the caller's result keeps the value it had.
    t->answer = {};
    host_atom untouched{};
    message_routines::with_result(obj, symbol{"query"}, 0, nullptr, &untouched);
    EXPECT_EQ(untouched.kind, HOST_ATOM_NOTHING);
}

TEST_F(MessageRoutines, GetplaystateWritesWhatTheResultHolds) {
    struct expectation {
        atoms answer;
        int32_t state;
        double position;
        int32_t loop;
    };
    // The routine fills as many places as there are atoms, in order. With {4}, the state becomes 4
    // while position and loop keep the -1 they started with; with an empty list all three do.
    const expectation cases[] = {
        {{1, 2.5, 3}, 1, 2.5, 3},
        {{4}, 4, -1.0, -1},
        {{}, -1, -1.0, -1},
    };
    for (const auto& [answer, state, position, loop] : cases) {
        t->answer = answer;
        int32_t s = -1;
        double p = -1.0;
        int32_t l = -1;
        message_routines::getplaystate(obj, &s, &p, &l);
        EXPECT_EQ(s, state);
        EXPECT_EQ(p, position);
        EXPECT_EQ(l, loop);
    }
}

TEST_F(MessageRoutines, TextListGivesOneSymbolPerText) {
    // The null pointer ends the list and adds no atom, so two texts give two atoms. Its cast gives
    // it the same pointer type as the texts before it. A text with a space stays one symbol.
    message_routines::text_list(obj, "texts", "a", "b c", static_cast<const char*>(nullptr));
    const call_seen& c = only_call();
    EXPECT_EQ(c.message, "texts");
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(static_cast<symbol>(c.args[1]), symbol{"b c"});
}

TEST_F(MessageRoutines, PatchlineupdateListsTheObjectThenTheHostsArguments) {
    // Only the addresses of these matter; they stand for the host's objects.
    int line = 0, src = 0, dst = 0;
    // The object and the six host arguments make seven atoms in the order given, so the pointers
    // sit at 0, 1, 3 and 5 and the numbers at 2, 4 and 6.
    message_routines::patchlineupdate(obj, &line, 1, &src, 2, &dst, 3);
    const call_seen& c = only_call();
    ASSERT_EQ(c.args.size(), 7u);
    EXPECT_EQ(static_cast<void*>(c.args[0]), obj);
    EXPECT_EQ(static_cast<void*>(c.args[1]), &line);
    EXPECT_EQ(c.args[2].kind(), HOST_ATOM_LONG);
    EXPECT_EQ(static_cast<void*>(c.args[5]), &dst);
    EXPECT_EQ(static_cast<int>(c.args[6]), 3);
}

TEST_F(MessageRoutines, AppendtodictionaryReachesSavestate) {
    int dictionary = 0;
    // Calls the routine registered under the host's name for this request; the handler that
    // answers is the one declared as "savestate", with the dictionary pointer as its first atom.
    message_routines::appendtodictionary(obj, &dictionary);
    EXPECT_EQ(only_call().message, "savestate");
    EXPECT_EQ(static_cast<void*>(only_call().args.at(0)), &dictionary);
}

TEST_F(MessageRoutines, FixedArgumentTypesStillGetTheirAtoms) {
    ASSERT_TRUE(zelk::send_message(obj, "fixed_float", {zelk::float_atom(1.5)}));
    EXPECT_EQ(only_call().message, "fixed_float");
    EXPECT_EQ(static_cast<double>(only_call().args.at(0)), 1.5);
}

TEST_F(MessageRoutines, PrivateRowsAsTheHostCallsThem) {
    using plain_routine = void (*)(void*);
    for (const char* name : {"dblclick", "loadbang"}) {
        // Leaves one recorded call per round, as only_call() requires.
        t->seen.clear();
        const host_method method = host_object_get_method(obj, symbol{name});
        ASSERT_NE(method, nullptr) << name;
        // The host stores routines under a general pointer type, so each must be cast back to its
        // real signature before the call; these two take just the object.
        reinterpret_cast<plain_routine>(method)(obj);
        EXPECT_EQ(only_call().message, name);
        EXPECT_TRUE(only_call().args.empty()) << name;
    }
    t->seen.clear();
    int usage = 0;
    // This routine takes a second pointer, so it needs a different cast from the two above.
    reinterpret_cast<void (*)(void*, void*)>(host_object_get_method(obj, symbol{"fileusage"}))(obj, &usage);
    EXPECT_EQ(only_call().message, "fileusage");
    EXPECT_EQ(static_cast<void*>(only_call().args.at(0)), &usage);
}

TEST_F(MessageRoutines, FailingHandlersBecomeConsoleErrors) {
    // Replaces the handler of a live message. The exception must stop inside the routine, which
    // turns it into a console line naming the object.
    t->bang.handler = [](const atoms&, int) -> atoms { throw std::runtime_error("bang failed"); };
    // Drops earlier lines, so that the single line counted below comes from this failure.
    zelk::console_clear();
    message_routines::no_arguments<"bang">(obj);
    const auto lines = zelk::console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "bang failed");
    EXPECT_EQ(lines[0].object, obj);
}

// Returns -1 for a method the class does not have, which the registration test uses to check that
// a name is absent.
int32_t method_type(const zelk::class_info& info, const std::string& name) {
    for (const auto& m : info.methods)
        if (m.name == name) return m.arg_type;
    return -1;
}

std::ptrdiff_t method_position(const zelk::class_info& info, const std::string& name) {
    const auto it = std::find_if(info.methods.begin(), info.methods.end(),
                                 [&](const zelk::method_info& m) { return m.name == name; });
    return it == info.methods.end() ? -1 : it - info.methods.begin();
}

TEST(MessageRegistration, MethodNamesAndTypesByRow) {
    // A talker is not a box class and declares no "notify", so that name must be absent; "number"
    // is absent because it was registered as "float".
    const zelk::class_info info = zelk::describe_class(hand_class<talker>::define("framework_core.talker"));
    const std::pair<const char*, int32_t> expected[] = {
        {"bang", HOST_ARG_NONE},
        {"float", HOST_ARG_FLOAT},
        {"int", HOST_ARG_LONG},
        {"anything", HOST_ARG_VARARGS},
        {"dblclick", HOST_ARG_PRIVATE},
        {"loadbang", HOST_ARG_PRIVATE},
        {"getplaystate", HOST_ARG_PRIVATE},
        {"dictionary", HOST_ARG_SYMBOL},
        {"patchlineupdate", HOST_ARG_PRIVATE},
        {"fileusage", HOST_ARG_PRIVATE},
        {"appendtodictionary", HOST_ARG_PRIVATE},
        {"texts", HOST_ARG_PRIVATE},
        {"query", HOST_ARG_VARARGS_RESULT},
        {"generic", HOST_ARG_VARARGS},
        {"fixed_float", HOST_ARG_VARARGS},
        {"setup", HOST_ARG_PRIVATE},
    };
    for (const auto& [name, type] : expected) EXPECT_EQ(method_type(info, name), type) << name;
    for (const char* absent : {"savestate", "dspsetup", "zelkclass_setup", "notify", "number"})
        EXPECT_EQ(method_type(info, absent), -1) << absent;
    // The "int" that feeds "float" comes right after it.
    EXPECT_EQ(method_position(info, "int"), method_position(info, "float") + 1);
}

struct box_without_notify : object<box_without_notify>, test_box {
    // Bases are built in the order they are listed, so the object part already exists when its
    // address is handed to the box part.
    explicit box_without_notify(const atoms& = {}) : test_box{this} {}
    message<> integer{this, "integer", [](const atoms&, int) -> atoms { return {}; }};
    message<> number{this, "number", [](const atoms&, int) -> atoms { return {}; }};
};

TEST(MessageRegistration, BoxClassesGetNotifyFirstAndKeepTheirOwnInt) {
    const zelk::class_info info =
        zelk::describe_class(hand_class<box_without_notify>::define("framework_core.box_without_notify"));
    ASSERT_FALSE(info.methods.empty());
    // The class declares no "notify", yet the host gets one, ahead of the methods for the declared
    // messages.
    EXPECT_EQ(info.methods.front().name, "notify");
    EXPECT_EQ(info.methods.front().arg_type, HOST_ARG_PRIVATE);
    EXPECT_EQ(method_type(info, "int"), HOST_ARG_LONG);
    EXPECT_EQ(method_type(info, "float"), HOST_ARG_FLOAT);
    // A "number" message brings its own "int" only when the class has none. Here "integer" already
    // supplies it, so there must be one entry, not two.
    EXPECT_EQ(std::count_if(info.methods.begin(), info.methods.end(),
                            [](const zelk::method_info& m) { return m.name == "int"; }),
              1);
}

} // namespace
} // namespace framework_core_test
