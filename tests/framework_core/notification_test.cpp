// Notifications and dictionaries: the typed view of the five atoms, the "notify" routine with
// its fall-back to the box's default handling, and the "dictionary" routine.
#include "framework/errors.h"
#include "framework/message.h"
#include "framework/notification.h"
#include "framework/object.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// These tests follow a notification from raw atoms to its typed view, then through notify_callback
// and the "dictionary" message. The fixture's tests build atom lists by hand and construct
// notification directly. What a wrong count does depends on the process-wide class_registered
// flag, so the fixture saves that flag and puts it back after each test. The later tests make real
// instances through hand_class, read what the handlers recorded, and free the host object at the
// end.
class NotificationAtoms : public ::testing::Test {
protected:
    void TearDown() override { class_registered = saved_; }

    static atoms five(int& receiver, int& sender, int& data) {
        return atoms{atom{static_cast<void*>(&receiver)}, symbol{"u123"}, symbol{"attr_modified"},
                     atom{static_cast<void*>(&sender)}, atom{static_cast<void*>(&data)}};
    }

    // GoogleTest builds a new fixture object for each test, so this initialiser reads the flag
    // before the test body changes it.
    bool saved_ = class_registered;
    // Only the addresses matter. Three separate variables give three different pointers, so two
    // swapped fields would show up.
    int receiver = 0, sender = 0, data = 0;
};

TEST_F(NotificationAtoms, FiveAtomsFillTheFieldsInOrder) {
    const notification n{five(receiver, sender, data)};
    EXPECT_EQ(n.receiver, &receiver);
    EXPECT_EQ(n.sender_name, symbol{"u123"});
    EXPECT_EQ(n.name, symbol{"attr_modified"});
    EXPECT_EQ(n.sender, &sender);
    EXPECT_EQ(n.data, &data);
}

TEST_F(NotificationAtoms, WrongCountBeforeRegistrationIsWrittenAndReadingGoesOn) {
    class_registered = false;
    atoms four = five(receiver, sender, data);
    // Drops the data atom, so sender is still at its place and only data has nothing to read.
    four.pop_back();
    atoms six = five(receiver, sender, data);
    six.push_back(atom{1});

    ::testing::internal::CaptureStderr();
    const notification short_one{four};
    const notification long_one{six};
    // Two lines for two lists: each construction reports its wrong count once and then carries on.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "incorrect number of arguments for notification\n"
              "incorrect number of arguments for notification\n");
    EXPECT_EQ(short_one.sender, &sender);
    EXPECT_EQ(short_one.data, nullptr);
    // The sixth atom is ignored; the first five keep their meaning.
    EXPECT_EQ(long_one.data, &data);

    ::testing::internal::CaptureStderr();
    // With no atoms at all, the pointers read as null and the symbols as empty. The capture here
    // only keeps the message out of the test output.
    const notification none{atoms{}};
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(none.receiver, nullptr);
    EXPECT_TRUE(none.sender_name.empty());
    EXPECT_TRUE(none.name.empty());
}

TEST_F(NotificationAtoms, WrongCountAfterRegistrationIsARuntimeError) {
    class_registered = true;
    // One below and one above the required five, so both directions of a wrong count are covered.
    for (std::size_t count : {4u, 6u}) {
        atoms list = five(receiver, sender, data);
        // Shrinking to 4 cuts off the data atom; growing to 6 appends a long atom of 0.
        list.resize(count, atom{0});
        try {
            notification n{list};
            // Reached only when the constructor did not throw. FAIL returns from the test, so the
            // other count is then not tried.
            FAIL() << count;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "incorrect number of arguments for notification");
        }
    }
}

// A box class with a notify message whose answer the test chooses.
struct claimant : object<claimant>, test_box {
    // The default argument lets prototype build the class with T{}, while hand_class passes the
    // creation atoms.
    explicit claimant(const atoms& = {}) : test_box{this} {}
    std::vector<notification> heard;
    atoms answer;
    message<> notify{this, "notify", [this](const atoms& args, int) -> atoms {
                         // Building the notification from the atoms also runs the count check, so
                         // the routine has to pass exactly five atoms.
                         heard.emplace_back(args);
                         return answer;
                     }};
    std::vector<atoms> dictionaries;
    message<> dictionary{this, "dictionary", [this](const atoms& args, int) -> atoms {
                             // The list is copied, so the test can look at the atoms after the
                             // routine has returned.
                             dictionaries.push_back(args);
                             return {};
                         }};
};

// A box class without one.
struct quiet_box : object<quiet_box>, test_box {
    explicit quiet_box(const atoms& = {}) : test_box{this} {}
};

TEST(NotifyRoutine, HandlerClaimsWithNonZeroElseTheBoxHandlesIt) {
    void* obj = hand_class<claimant>::create_object("framework_core.claimant");
    ASSERT_NE(obj, nullptr);
    claimant* c = hand_class<claimant>::of(obj);
    const symbol sender_name{"u1"};
    const symbol name{"buffer_modified"};
    int data = 0;
    // Asked with the same arguments as the calls below, so the test does not assume a particular
    // default answer.
    const host_err box_answer = host_box_notify(obj, sender_name, name, obj, &data);

    struct expectation {
        atoms answer;
        host_err result;
    };
    // A first atom of 1 or 5 is returned unchanged. An answer of 0 and an empty answer both count
    // as not handled and give the box's own result.
    const expectation cases[] = {{{1}, 1}, {{5}, 5}, {{0}, box_answer}, {{}, box_answer}};
    for (const auto& [answer, result] : cases) {
        c->answer = answer;
        // Cleared in each round, so a size of 1 below means one handler call per notify_callback,
        // including the rounds that fall back to the box.
        c->heard.clear();
        EXPECT_EQ(notify_callback(obj, sender_name, name, obj, &data), result);
        ASSERT_EQ(c->heard.size(), 1u);
        EXPECT_EQ(c->heard[0].receiver, obj);
        EXPECT_EQ(c->heard[0].sender_name, sender_name);
        EXPECT_EQ(c->heard[0].name, name);
        EXPECT_EQ(c->heard[0].sender, obj);
        EXPECT_EQ(c->heard[0].data, &data);
    }
    zelk::free_object(obj);
}

TEST(NotifyRoutine, BoxWithoutNotifyMessageGetsTheDefault) {
    // Defined ahead of the first instance so that the class can be described; create_object below
    // calls define again and gets the same class back.
    host_class* cls = hand_class<quiet_box>::define("framework_core.quiet_box");
    const zelk::class_info info = zelk::describe_class(cls);
    ASSERT_FALSE(info.methods.empty());
    // quiet_box declares no messages, yet its class must list notify first, with the private
    // argument type.
    EXPECT_EQ(info.methods.front().name, "notify");
    EXPECT_EQ(info.methods.front().arg_type, HOST_ARG_PRIVATE);

    void* obj = hand_class<quiet_box>::create_object("framework_core.quiet_box");
    ASSERT_NE(obj, nullptr);
    int data = 0;
    EXPECT_EQ(notify_callback(obj, symbol{"u1"}, sym_attr_modified, obj, &data),
              host_box_notify(obj, symbol{"u1"}, sym_attr_modified, obj, &data));
    zelk::free_object(obj);
}

TEST(NotifyRoutine, AttributeChangesArriveThroughTheHost) {
    struct watched : object<watched>, test_box {
        explicit watched(const atoms& = {}) : test_box{this} {}
        std::vector<std::string> changed;
        attribute<double> level{this, "level", 1.0, "Level", "A level"};
        message<> notify{this, "notify", [this](const atoms& args, int) -> atoms {
                             const notification n{args};
                             // Keeps only changes sent by this very object; any other notification
                             // would leave the list as it was.
                             if (n.name == sym_attr_modified && n.sender == host_object())
                                 changed.push_back(n.attribute_name().str());
                             // An empty answer leaves the notification to the box's default
                             // handling.
                             return {};
                         }};
    };
    void* obj = hand_class<watched>::create_object("framework_core.watched");
    ASSERT_NE(obj, nullptr);
    // Set through the runtime and not on the attribute member, so the change has to come back as a
    // notification by way of the host.
    ASSERT_TRUE(zelk::attr_set(obj, "level", {zelk::float_atom(2.0)}));
    // Exactly one entry: setting 2.0 notifies once, and creation with the default of 1.0 left no
    // entry.
    EXPECT_EQ(hand_class<watched>::of(obj)->changed, std::vector<std::string>{"level"});
    zelk::free_object(obj);
}

TEST(DictionaryRoutine, UnknownNamePassesNullAndReleasesNothing) {
    void* obj = hand_class<claimant>::create_object("framework_core.claimant");
    ASSERT_NE(obj, nullptr);
    claimant* c = hand_class<claimant>::of(obj);
    ASSERT_TRUE(zelk::send_message(obj, "dictionary", {zelk::symbol_atom("framework_core_no_such_dictionary")}));
    ASSERT_EQ(c->dictionaries.size(), 1u);
    ASSERT_EQ(c->dictionaries[0].size(), 1u);
    // The name arrives as a symbol but is handed on as an object atom, even when no dictionary was
    // found and the pointer is null.
    EXPECT_EQ(c->dictionaries[0][0].kind(), HOST_ATOM_OBJECT);
    EXPECT_EQ(static_cast<void*>(c->dictionaries[0][0]), nullptr);
    zelk::free_object(obj);
}

TEST(DictionaryRoutine, RegisteredDictionaryIsPassedAndGivenBack) {
    void* obj = hand_class<claimant>::create_object("framework_core.claimant");
    ASSERT_NE(obj, nullptr);
    claimant* c = hand_class<claimant>::of(obj);
    void* dictionary = host_dictionary_new();
    ASSERT_TRUE(zelk::dictionary_register(dictionary, "framework_core_named"));
    ASSERT_TRUE(zelk::send_message(obj, "dictionary", {zelk::symbol_atom("framework_core_named")}));
    ASSERT_EQ(c->dictionaries.size(), 1u);
    // The handler gets the dictionary itself in place of its name. The at(0) call throws on an
    // empty list, where an index would be undefined.
    EXPECT_EQ(static_cast<void*>(c->dictionaries[0].at(0)), dictionary);
    host_object_free(dictionary); // the call's reference was given back, so this frees it
    zelk::free_object(obj);
}

} // namespace
} // namespace framework_core_test
