// Classes and messages: registration, the dispatcher for every argument code, send_message.
#include "tests/runtime/fixture.h"

namespace {

using zelk::atom_list;
using zelk::float_atom;
using zelk::long_atom;
using zelk::symbol_atom;

// Sends messages to test objects and builds throwaway classes, then checks how the runtime
// answered. For a message, zelk::send_message finds a method by its selector and converts the
// arguments to suit that method's argument code. The probe's methods log each call as text, while
// a refusal shows as a false result, often checked together with its console error. That log is
// shared, so tests reset it before comparing exact calls. The class tests mostly skip the
// dispatcher and read the outcome through zelk::describe_class.
class Messages : public runtime_test {};

TEST_F(Messages, EachArgumentCodeIsCalledWithItsConvention) {
    void* o = make("zelktest.probe");
    ASSERT_NE(o, nullptr);
    struct row {
        const char* selector;
        atom_list args;
        const char* call;
    };
    // Conversion to an integer cuts off the fraction, so 2.7 arrives as 2 rather than 3, and a
    // missing number arrives as 0. The trailing point in "float 3." shows that the integer 3
    // really reached the method as a float.
    const row rows[] = {
        {"bang", {}, "bang"},
        {"bang", {long_atom(3)}, "bang"}, // extra arguments are left out
        {"int", {long_atom(5)}, "int 5"},
        {"int", {float_atom(2.7)}, "int 2"}, // numbers convert
        {"int", {}, "int 0"},
        {"float", {float_atom(2.5)}, "float 2.5"},
        {"float", {long_atom(3)}, "float 3."},
        {"set", {symbol_atom("foo")}, "set foo"},
        {"list", {long_atom(1), float_atom(2.5)}, "list 1 2.5"},
        {"query", {long_atom(7)}, "query 7"},
        {"whatever", {long_atom(1)}, "anything whatever 1"}, // unknown selectors reach "anything"
    };
    for (const row& r : rows) {
        // With the log emptied for each row, a size of one proves that a single method ran and
        // that no fallback was called as well.
        probe::reset();
        EXPECT_TRUE(zelk::send_message(o, r.selector, r.args)) << r.selector;
        ASSERT_EQ(probe::saw().calls.size(), 1u) << r.selector;
        EXPECT_EQ(probe::saw().calls[0], r.call);
    }
    // Extra, missing and converted arguments are accepted silently, without even a console error.
    EXPECT_EQ(probe::console_error_count(), 0u);
}

TEST_F(Messages, WrongKindsPrivateAndUnknownMessagesAreRefusedWithAnError) {
    void* o = make("zelktest.probe");
    void* plain = make("zelktest.plain");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(plain, nullptr);
    struct row {
        void* object;
        const char* selector;
        atom_list args;
        const char* error;
    };
    // "secret" is refused even though the probe's "anything" method takes unknown selectors: a
    // private name doesn't fall through to it. The plain class has no such fallback, so unknown
    // names fail there.
    const row rows[] = {
        {o, "int", {symbol_atom("x")}, "expects a number"},
        {o, "float", {symbol_atom("x")}, "expects a number"},
        {o, "set", {long_atom(1)}, "expects a symbol"},
        {o, "secret", {}, "doesn't understand \"secret\""},
        {plain, "nonsense", {}, "doesn't understand \"nonsense\""},
        {plain, "int", {long_atom(1)}, "doesn't understand \"int\""},
        {o, "", {}, "needs a selector"},
    };
    for (const row& r : rows) {
        // Without this, an error left by an earlier row with the same text could make a later row
        // pass.
        zelk::console_clear();
        probe::reset();
        EXPECT_FALSE(zelk::send_message(r.object, r.selector, r.args)) << r.selector;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.selector;
        EXPECT_TRUE(probe::saw().calls.empty()) << r.selector;
    }
    // The address is valid memory but no object, so the runtime has to recognise live objects by
    // something other than a null check.
    int not_an_object = 0;
    EXPECT_FALSE(zelk::send_message(&not_an_object, "bang", {}));
    EXPECT_FALSE(zelk::send_message(nullptr, "bang", {}));
    EXPECT_TRUE(probe::console_has_error("not a live object"));
}

TEST_F(Messages, NumbersFindTheNumericMethodTheClassHas) {
    // This class is never registered, so its object is allocated from the class pointer instead of
    // being created by name.
    static host_class* only_float = [] {
        host_class* c =
            host_class_new("zelktest.onlyfloat", &probe::new_plain, nullptr, sizeof(host_instance_header), nullptr, 8);
        host_class_add_method(c, probe::as_method(&probe::on_float), "float", HOST_ARG_FLOAT);
        return c;
    }();
    void* o = host_object_alloc(only_float);
    probe::reset();
    EXPECT_TRUE(zelk::send_message(o, "int", {long_atom(4)}));  // integers reach a float method
    EXPECT_TRUE(zelk::send_message(o, "list", {long_atom(5)})); // a one-number list is that number
    // Two numbers can't be reduced to one, and the class has no list method, so this is refused
    // and adds nothing to the log.
    EXPECT_FALSE(zelk::send_message(o, "list", {long_atom(5), long_atom(6)}));
    EXPECT_EQ(probe::saw().calls, (std::vector<std::string>{"float 4.", "float 5."}));
    host_object_free(o);
}

TEST_F(Messages, TheInletOfTheMessageBeingHandledIsReported) {
    void* o = make("zelktest.probe");
    probe::reset();
    EXPECT_TRUE(zelk::send_message(o, "inlet", {}, 0));
    EXPECT_TRUE(zelk::send_message(o, "inlet", {}, 2));
    EXPECT_EQ(probe::saw().calls, (std::vector<std::string>{"inlet 0", "inlet 2"}));
    // The number is known only while a message is being handled: it reads 0 here although the last
    // message came in at inlet 2.
    EXPECT_EQ(host_proxy_inlet_number(o), 0); // outside a dispatch
    EXPECT_FALSE(zelk::send_message(o, "inlet", {}, -1));
}

// The probe has an "anything" method too, yet the value lands in the attribute's field, so the
// attribute is found first.
TEST_F(Messages, ASelectorNamingAnAttributeSetsIt) {
    void* o = make("zelktest.probe");
    EXPECT_TRUE(zelk::send_message(o, "number", {long_atom(12)}));
    EXPECT_EQ(probe::as_record(o)->number, 12);
}

class Classes : public runtime_test {};

TEST_F(Classes, MethodsAreKeptInOrderAndALaterOneReplacesItsName) {
    host_class* cls =
        host_class_new("zelktest.methods", nullptr, nullptr, sizeof(host_instance_header), nullptr, HOST_ARG_VARARGS);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(host_class_add_method(cls, probe::as_method(&probe::on_bang), "b", HOST_ARG_NONE), 0);
    EXPECT_EQ(host_class_add_method(cls, probe::as_method(&probe::on_int), "a", HOST_ARG_LONG), 0);
    // Replacing "b" keeps its place: it stays first, ahead of "a", but now has the float code. The
    // two bad additions below, an unknown code and a null function, leave the list at two.
    EXPECT_EQ(host_class_add_method(cls, probe::as_method(&probe::on_float), "b", HOST_ARG_FLOAT), 0);
    EXPECT_NE(host_class_add_method(cls, probe::as_method(&probe::on_bang), "c", 77), 0);
    EXPECT_NE(host_class_add_method(cls, nullptr, "d", HOST_ARG_NONE), 0);
    zelk::class_info info = zelk::describe_class(cls);
    ASSERT_EQ(info.methods.size(), 2u);
    EXPECT_EQ(info.methods[0].name, "b");
    EXPECT_EQ(info.methods[0].arg_type, HOST_ARG_FLOAT);
    EXPECT_EQ(info.methods[1].name, "a");
    // The name space stays empty until the class is registered.
    EXPECT_EQ(info.name_space, "");
    EXPECT_EQ(host_object_get_method(nullptr, probe::s("a")), nullptr);
}

TEST_F(Classes, RegisterInBoxOrNoboxOncePerName) {
    // Registered names last as long as the process, so a fixed name would already be taken on a
    // second run.
    static int run = 0; // a fresh name on every repetition of the test
    std::string name = "zelktest.once" + std::to_string(++run);
    host_class* first = host_class_new(name.c_str(), nullptr, nullptr, sizeof(host_instance_header), nullptr, 8);
    // Two classes may share a name while unregistered; only registration claims it.
    host_class* second = host_class_new(name.c_str(), nullptr, nullptr, sizeof(host_instance_header), nullptr, 8);
    // A refused name space leaves the class unregistered, which is why the next call can still
    // succeed.
    EXPECT_NE(host_class_register(probe::s("elsewhere"), first), 0);
    EXPECT_EQ(host_class_register(probe::s("nobox"), first), 0);
    EXPECT_NE(host_class_register(probe::s("box"), first), 0);    // registered already
    EXPECT_NE(host_class_register(probe::s("nobox"), second), 0); // the name is taken
    EXPECT_EQ(zelk::describe_class(first).name_space, "nobox");
    EXPECT_EQ(zelk::find_class(name), first);
    EXPECT_EQ(zelk::create_object(name), nullptr); // nobox classes make no boxes
    EXPECT_TRUE(probe::console_has_error("not a class that can be made in a box"));
}

TEST_F(Classes, BadClassRecordsAreRefused) {
    EXPECT_EQ(host_class_new(nullptr, nullptr, nullptr, 64, nullptr, 8), nullptr);
    // Four bytes can't hold the instance header that every object starts with.
    EXPECT_EQ(host_class_new("zelktest.tiny", nullptr, nullptr, 4, nullptr, 8), nullptr);
    int fake = 0;
    EXPECT_NE(host_class_add_method(reinterpret_cast<host_class*>(&fake), probe::as_method(&probe::on_bang), "x", 0),
              0);
    EXPECT_NE(host_class_register(probe::s("box"), reinterpret_cast<host_class*>(&fake)), 0);
    EXPECT_EQ(zelk::describe_class(reinterpret_cast<host_class*>(&fake)).name, "");
    // The two refused creations, the method and the registration make four errors; the bound
    // leaves open whether describing the fake class logs one too.
    EXPECT_GE(probe::console_error_count(), 4u);
}

TEST_F(Classes, ClassNamesOfObjects) {
    void* o = make("zelktest.probe");
    EXPECT_STREQ(host_object_class_name(o)->name, "zelktest.probe");
    EXPECT_EQ(host_object_class_name_equals(o, probe::s("zelktest.probe")), 1);
    EXPECT_EQ(host_object_class_name_equals(o, probe::s("zelktest.plain")), 0);
    void* d = host_dictionary_new();
    EXPECT_STREQ(host_object_class_name(d)->name, "dictionary");
    host_object_free(d);
    // Null gives a symbol with an empty name, not a null pointer, so callers can read the name
    // without checking.
    EXPECT_STREQ(host_object_class_name(nullptr)->name, "");
}

TEST_F(Classes, BoxAndAudioPreparationShowInTheDescription) {
    zelk::class_info box = zelk::describe_class(probe::box_class());
    // Zero means prepared as a box with no flags set; -1, as in the nobox class below, means not
    // prepared as a box at all.
    EXPECT_EQ(box.box_flags, 0);
    EXPECT_FALSE(box.audio_box);
    EXPECT_EQ(zelk::describe_class(probe::nobox_class()).box_flags, -1);
    host_class* cls = host_class_new("zelktest.audiobox", nullptr, nullptr, sizeof(host_instance_header), nullptr, 8);
    host_class_dsp_init_box(cls);
    // Written straight into the class record, to show that the description reads the current flags
    // and that the audio preparation adds none of its own.
    cls->flags |= 4;
    zelk::class_info info = zelk::describe_class(cls);
    EXPECT_TRUE(info.audio_box);
    EXPECT_EQ(info.flags, 4u);
}

} // namespace
