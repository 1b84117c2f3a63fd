// The object base and object<T>: class answers, tags, the host object accessor, the state
// dictionary and the console loggers.
#include "framework/object.h"
#include "framework/object_base.h"
#include "framework/predefined_symbols.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// These tests check what object<T> answers about a class, how an instance finds its host object,
// who owns the state dictionary and how the loggers split text into lines. Three small classes
// cover a plain object, one with its options set and one with a box. Prototypes have no host
// object, while instances from hand_class do. The #D symbol's slot is shared by the whole process,
// so tests that bind it clear it again.
struct plain_object : object<plain_object> {
    explicit plain_object(const atoms& = {}) {}
};

struct flagged_object : object<flagged_object> {
    // The uneven spaces are deliberate: tags() must give "ui" and "multitouch" without them.
    static constexpr const char* class_tags = " ui , multitouch";
    static constexpr bool class_apply_attributes_on_calling_thread = true;
    static constexpr bool class_handle_on_calling_thread = true;
    static constexpr bool class_box_no_grow = true;
    static constexpr bool class_box_transparent = true;
    explicit flagged_object(const atoms& = {}) {}
};

struct boxed_object : object<boxed_object>, test_box {
    static constexpr const char* class_tags = "ui";
    explicit boxed_object(const atoms& = {}) : test_box{this} {}
};

TEST(ObjectAnswers, DerivedFromTheClass) {
    prototype<plain_object> plain;
    EXPECT_FALSE(plain->apply_attributes_on_calling_thread());
    EXPECT_FALSE(plain->has_box());
    EXPECT_FALSE(plain->box_no_grow());
    EXPECT_FALSE(plain->box_transparent());
    EXPECT_FALSE(plain->handle_on_calling_thread());
    EXPECT_TRUE(plain->tags().empty());
    // Without a box part there is nothing to point to, so callers must expect null here.
    EXPECT_EQ(plain->ui_operator_part(), nullptr);

    prototype<flagged_object> flagged;
    EXPECT_TRUE(flagged->apply_attributes_on_calling_thread());
    EXPECT_FALSE(flagged->has_box());
    // Read straight from the class constant: it is true although has_box() is false for the same
    // class.
    EXPECT_TRUE(flagged->box_no_grow());
    EXPECT_TRUE(flagged->box_transparent());
    EXPECT_TRUE(flagged->handle_on_calling_thread());
    EXPECT_EQ(flagged->tags(), (std::vector<std::string>{"ui", "multitouch"}));

    prototype<boxed_object> boxed;
    EXPECT_TRUE(boxed->has_box());
    EXPECT_EQ(boxed->tags(), std::vector<std::string>{"ui"});
    // The box part is a second base class and may sit at another address than the object, so the
    // cast is needed to get the pointer to compare with.
    EXPECT_EQ(boxed->ui_operator_part(), static_cast<ui_operator_base*>(boxed.object));
}

TEST(SplitTags, CommaTerminatedReadsTrimmedOfSpaces) {
    // A comma ends a piece, so "ui," gives one piece while ",a" and "a,,b" keep their empty ones.
    // Empty text gives no pieces, but three spaces give one empty piece. Only spaces are trimmed;
    // a tab stays.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},          {"ui", {"ui"}},
        {"ui,", {"ui"}},   {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}}, {"  a  ,  b c ", {"a", "b c"}},
        {"\ta", {"\ta"}},  {"   ", {""}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(split_tags(text), pieces) << '"' << text << '"';
}

TEST(HostObject, PrototypeHasNone) {
    prototype<plain_object> p;
    EXPECT_EQ(p->host_object(), nullptr);
    // hand_class sets this flag and the creation name only after constructing an instance, so a
    // prototype has neither.
    EXPECT_FALSE(p->initialized());
    EXPECT_TRUE(p->creation_name().empty());
}

TEST(HostObject, OnlyTheValidityMarkMakesItVisible) {
    // Zero-filled and aligned like a real instance header, so it can stand for a block without the
    // host allocating one.
    alignas(host_instance_header) unsigned char block[sizeof(host_instance_header)]{};
    object_base::expect_host_object(block, 0x75a8ec36);
    auto wrong = std::make_unique<plain_object>();
    // The object keeps the mark it was handed, but host_object() stays null because it is not
    // valid_object_mark.
    EXPECT_EQ(wrong->host_object(), nullptr);
    EXPECT_EQ(wrong->validity_mark(), 0x75a8ec36u);

    // The hand-over is used once: the next object has none again.
    auto next = std::make_unique<plain_object>();
    EXPECT_EQ(next->validity_mark(), 0u);
    EXPECT_EQ(next->host_object(), nullptr);
}

TEST(HostObject, InstancesAreFoundFromTheirBlock) {
    void* obj = hand_class<plain_object>::create_object("framework_core.plain");
    ASSERT_NE(obj, nullptr);
    plain_object* t = hand_class<plain_object>::of(obj);
    EXPECT_EQ(t->host_object(), obj);
    EXPECT_EQ(t->validity_mark(), valid_object_mark);
    EXPECT_TRUE(t->initialized());
    EXPECT_EQ(t->creation_name(), symbol{"framework_core.plain"});
    // Goes from the host's block back to the C++ object, the opposite direction of host_object()
    // above.
    EXPECT_EQ(object_base::from_host(obj), static_cast<object_base*>(t));
    zelk::free_object(obj);
}

TEST(HostObject, ObjectsOfOtherClassesFindNoObject) {
    EXPECT_EQ(object_base::from_host(nullptr), nullptr);
    void* dictionary = host_dictionary_new();
    // A live host object that is not a framework instance must give null, not a pointer into
    // foreign memory.
    EXPECT_EQ(object_base::from_host(dictionary), nullptr);
    host_object_free(dictionary);
}

TEST(StateDictionary, BorrowedWhenCreatedFromADictionary) {
    void* dictionary = host_dictionary_new();
    // The constructor looks at what #D is bound to, so the binding has to be in place before the
    // object is built.
    sym_hash_d.handle()->thing = dictionary;
    {
        // Destroyed at the end of this scope, while the dictionary is still alive.
        prototype<plain_object> p;
        EXPECT_EQ(p->state_dictionary(), dictionary);
        EXPECT_FALSE(p->owns_state_dictionary());
    }
    // The slot would otherwise keep pointing at the freed dictionary, and objects built later
    // would pick it up.
    sym_hash_d.handle()->thing = nullptr;
    // Still ours to free: the object did not free what it borrowed.
    host_object_free(dictionary);
}

TEST(StateDictionary, OwnedOtherwise) {
    void* other = hand_class<plain_object>::create_object("framework_core.plain");
    ASSERT_NE(other, nullptr);
    // Two cases lead to an owned dictionary: #D bound to nothing, and #D bound to an object that
    // is not a dictionary.
    for (void* bound : {static_cast<void*>(nullptr), other}) {
        sym_hash_d.handle()->thing = bound;
        prototype<plain_object> p;
        EXPECT_NE(p->state_dictionary(), nullptr);
        EXPECT_NE(p->state_dictionary(), other);
        EXPECT_TRUE(p->owns_state_dictionary());
    }
    sym_hash_d.handle()->thing = nullptr;
    zelk::free_object(other);
}

TEST(Loggers, PostOneLineAtATimeAttributedToTheObject) {
    void* obj = hand_class<plain_object>::create_object("framework_core.plain");
    ASSERT_NE(obj, nullptr);
    plain_object* t = hand_class<plain_object>::of(obj);
    // Emptied so that the line numbers below start at 0 with this test's own output.
    zelk::console_clear();
    // The pieces are gathered until a newline, which posts "first 1"; "second" has no newline and
    // waits.
    t->console_post << "first " << 1 << "\nsecond";
    t->console_warning << "careful\n";
    t->console_error << "broken" << '\n';
    std::vector<zelk::console_line> lines = zelk::console_lines();
    // Three lines and not four, because "second" is still held back.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "first 1");
    EXPECT_EQ(lines[0].level, zelk::console_level::post);
    EXPECT_EQ(lines[0].object, obj);
    EXPECT_EQ(lines[1].text, "careful");
    EXPECT_EQ(lines[1].level, zelk::console_level::warning);
    EXPECT_EQ(lines[2].text, "broken");
    EXPECT_EQ(lines[2].level, zelk::console_level::error);

    // Posts the unfinished line, which becomes the fourth.
    t->console_post.flush();
    lines = zelk::console_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].text, "second");
    zelk::free_object(obj);
}

} // namespace
} // namespace framework_core_test
