// Box event routines: what paint, oksize, mouse, touch, focus and key messages receive.
#include "framework/message.h"
#include "framework/object.h"
#include "framework/ui_callbacks.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// These tests call the box event routines directly and check which atoms or events reach an
// object's messages. This class records every handler call: the message name goes to order, the
// atoms to calls and, for mouse messages, the decoded event to events. The BoxRoutines fixture
// creates one such object with its view and empties the records before each test. Two smaller
// classes cover touch input and a box without messages.
struct drawn : object<drawn>, test_box {
    explicit drawn(const atoms& = {}) : test_box{this} {}

    std::vector<std::string> order; // message names, with "colors" where update_colors ran
    std::vector<atoms> calls;
    std::vector<ui_event> events;
    atoms oksize_answer;

    // Calls the base to keep its count, then logs "colors" in the same list as the messages, so
    // their relative order can be checked.
    void update_colors() override {
        test_box::update_colors();
        order.push_back("colors");
    }

    // Builds the handler for one message. It captures a copy of the name because the parameter
    // refers to a temporary string that is gone when the handler runs.
    function record(const std::string& name) {
        return [this, name](const atoms& args, int) -> atoms {
            order.push_back(name);
            calls.push_back(args);
            // Only mouse messages carry an event; the object atom of "oksize" is a rectangle.
            const bool mouse = name.rfind("mouse", 0) == 0;
            if (const ui_event* e = mouse ? ui_event::from(args) : nullptr) events.push_back(*e);
            return name == "oksize" ? oksize_answer : atoms{};
        };
    }

    // The messages come after the vectors that their handlers fill, so those vectors are already
    // constructed when the messages are.
    message<> paint{this, "paint", record("paint")};
    message<> oksize{this, "oksize", record("oksize")};
    message<> mousedown{this, "mousedown", record("mousedown")};
    message<> mousedrag{this, "mousedrag", record("mousedrag")};
    message<> focusgained{this, "focusgained", record("focusgained")};
    message<> key{this, "key", record("key")};
};

struct touched : object<touched>, test_box {
    // This tag is what makes the class take touch input; the handler below is still declared as
    // plain "mousedown".
    static constexpr const char* class_tags = "multitouch";
    explicit touched(const atoms& = {}) : test_box{this} {}
    std::vector<ui_event> events;
    message<> mousedown{this, "mousedown", [this](const atoms& args, int) -> atoms {
                            if (const ui_event* e = ui_event::from(args)) events.push_back(*e);
                            return {};
                        }};
};

struct bare_box : object<bare_box>, test_box {
    explicit bare_box(const atoms& = {}) : test_box{this} {}
};

class BoxRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        obj = hand_class<drawn>::create_object("framework_core.drawn");
        ASSERT_NE(obj, nullptr);
        d = hand_class<drawn>::of(obj);
        view = zelk::box_view(obj);
        ASSERT_NE(view, nullptr);
        host_box_rect_for_view(obj, view, &rect);
        // Creating the object and its view may already have run handlers, so the records are
        // emptied and each test counts only its own calls.
        d->order.clear();
        d->calls.clear();
        d->events.clear();
    }
    void TearDown() override { zelk::free_object(obj); }

    void* obj = nullptr;
    drawn* d = nullptr;
    void* view = nullptr;
    host_rect rect{};
};

TEST_F(BoxRoutines, PaintRefreshesColoursThenGetsBoxAndView) {
    paint_callback(obj, view);
    // Colours must be refreshed before the handler draws, or it would paint with old ones.
    EXPECT_EQ(d->order, (std::vector<std::string>{"colors", "paint"}));
    ASSERT_EQ(d->calls.size(), 1u);
    ASSERT_EQ(d->calls[0].size(), 2u);
    EXPECT_EQ(static_cast<void*>(d->calls[0][0]), obj);
    EXPECT_EQ(static_cast<void*>(d->calls[0][1]), view);

    // The two paint atoms are enough to build a target; the rectangle is not in the list and must
    // match what the host gave the fixture.
    const ui_target target{d->calls[0]};
    EXPECT_EQ(target.box, obj);
    EXPECT_EQ(target.view, view);
    EXPECT_EQ(target.rect.width, rect.width);
    EXPECT_EQ(target.rect.height, rect.height);
}

TEST_F(BoxRoutines, TargetFromShortListsIsEmpty) {
    // One atom means no view, and then even the box that was given is left null.
    const ui_target target{atoms{atom{obj}}};
    EXPECT_EQ(target.box, nullptr);
    EXPECT_EQ(target.graphics, nullptr);
}

TEST_F(BoxRoutines, OksizeAnswersTheFirstResultAtomAsAnObject) {
    host_rect proposed{0, 0, 5, 300};
    d->oksize_answer = {1};
    // The answer 1 is a long atom, not an object. The expected value is read through the same host
    // call, so the test does not assume what the host makes of it.
    EXPECT_EQ(oksize_callback(obj, &proposed), reinterpret_cast<void*>(host_atom_get_object(&atom{1}.raw())));
    ASSERT_EQ(d->calls.size(), 1u);
    // The handler gets the address of the caller's rectangle and not a copy.
    EXPECT_EQ(static_cast<void*>(d->calls[0].at(0)), &proposed);
    d->oksize_answer = {};
    EXPECT_EQ(oksize_callback(obj, &proposed), nullptr);
}

TEST(BoxRoutinesWithoutMessages, OksizeIsNull) {
    void* obj = hand_class<bare_box>::create_object("framework_core.bare_box");
    ASSERT_NE(obj, nullptr);
    host_rect proposed{0, 0, 10, 10};
    // No "oksize" handler gives the same null as a handler with an empty answer.
    EXPECT_EQ(oksize_callback(obj, &proposed), nullptr);
    zelk::free_object(obj);
}

TEST_F(BoxRoutines, MouseEventCarriesThePointAndDefaults) {
    // The routine gets only a point and modifiers. Type 0, index 1 and the zeros in extra are the
    // values filled in for a plain mouse event.
    mouse_callback<mouse_message::down>(obj, view, host_point{12.5, 40}, 17);
    ASSERT_EQ(d->events.size(), 1u);
    const ui_event& e = d->events[0];
    EXPECT_EQ(e.target, obj);
    EXPECT_EQ(e.box, obj);
    EXPECT_EQ(e.view, view);
    EXPECT_EQ(e.graphics, host_view_graphics(view));
    EXPECT_EQ(e.rect.width, rect.width);
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.x, 12.5);
    EXPECT_EQ(e.y, 40.0);
    EXPECT_EQ(e.modifiers, 17);
    EXPECT_EQ(e.index, 1);
    for (double x : e.extra) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(d->calls[0].at(0).kind(), HOST_ATOM_OBJECT);

    // Routines for messages the object lacks do nothing.
    mouse_callback<mouse_message::up>(obj, view, host_point{1, 1}, 0);
    // Still one event: the class has no "mouseup" message, so the call above is dropped.
    EXPECT_EQ(d->events.size(), 1u);
}

TEST(TouchRoutines, EventCarriesTheHostRecord) {
    void* obj = hand_class<touched>::create_object("framework_core.touched");
    ASSERT_NE(obj, nullptr);
    touched* t = hand_class<touched>::of(obj);
    // Declared as "mousedown" but also found under the mt_ name, which the touch routine's message
    // uses.
    EXPECT_NE(t->find_message("mt_mousedown"), nullptr);
    host_multitouch record{};
    record.index = 3;
    record.type = 2;
    record.x = 4.5;
    record.y = 6.5;
    record.modifiers = 9;
    // Fills extra with steps of 0.1; the last, at i = 4, is 0.1 * 5 = 0.5.
    for (int i = 0; i < 5; ++i) record.extra[i] = 0.1 * (i + 1);
    // Here index, type and extra come from the record, where a mouse event would have its
    // defaults.
    touch_callback<mouse_message::down>(obj, zelk::box_view(obj), &record);
    ASSERT_EQ(t->events.size(), 1u);
    const ui_event& e = t->events[0];
    EXPECT_EQ(e.index, 3);
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.x, 4.5);
    EXPECT_EQ(e.y, 6.5);
    EXPECT_EQ(e.modifiers, 9);
    EXPECT_EQ(e.extra[4], 0.5);

    const zelk::class_info info = zelk::describe_class(hand_class<touched>::cls());
    bool found = false;
    // Once found is true it stays true, so the position of the method in the list does not matter.
    for (const auto& m : info.methods) found = found || (m.name == "mt_mousedown" && m.arg_type == HOST_ARG_PRIVATE);
    EXPECT_TRUE(found);
    zelk::free_object(obj);
}

TEST_F(BoxRoutines, FocusAndKeyLists) {
    focusgained_callback(obj, view);
    // The three numbers follow the box and the view in the order given, making five atoms; the
    // focus list has just the first two.
    key_callback(obj, view, 65, 2, 97);
    ASSERT_EQ(d->calls.size(), 2u);
    ASSERT_EQ(d->calls[0].size(), 2u);
    EXPECT_EQ(static_cast<void*>(d->calls[0][1]), view);
    ASSERT_EQ(d->calls[1].size(), 5u);
    EXPECT_EQ(static_cast<void*>(d->calls[1][0]), obj);
    EXPECT_EQ(static_cast<void*>(d->calls[1][1]), view);
    EXPECT_EQ(static_cast<int>(d->calls[1][2]), 65);
    EXPECT_EQ(static_cast<int>(d->calls[1][3]), 2);
    EXPECT_EQ(static_cast<int>(d->calls[1][4]), 97);
}

TEST_F(BoxRoutines, HostPaintsThroughTheRoutine) {
    // Goes through the host instead of calling paint_callback, so it also shows that the class was
    // registered with the routine.
    zelk::paint_view(view);
    EXPECT_EQ(d->order, (std::vector<std::string>{"colors", "paint"}));
}

} // namespace
} // namespace framework_core_test
