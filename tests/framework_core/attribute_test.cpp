// Attributes: apply rules (clamping, enumerations, bools, sequences, setters), the set path and
// its hand-over to the main thread, readonly, notification of "value", text forms and the host
// getter and setter routines.
#include "framework/attribute.h"
#include "framework/object.h"
#include "framework/predefined_symbols.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// Sets attributes on small framework objects and checks which value is stored, when, and on which
// thread. The AttributeApply tests use a bare prototype to cover clamping, enumeration names and
// setters, while the thread and host-routine tests create real host objects and must free them. A
// set from another thread may stay pending until zelk::run_pending applies it. Construction
// already runs setters, so tests that count calls clear the records first.
constexpr double inf = std::numeric_limits<double>::infinity();

enum class grid_mode : int32_t { off, horizontal, vertical, both };
// The position of a name is the number that gets stored, so the list must keep the order of
// grid_mode: "vertical" is at index 2. The last text differs from its enumerator, both, and
// contains spaces.
const std::vector<std::string> grid_names{"off", "horizontal", "vertical", "horizontal and vertical"};

template <class T>
using clamped = attribute<T, thread_policy::main_thread_only, limit::clamp>;

struct settings : object<settings> {
    // This setter is installed after grid_hooked has been built, so the default of that attribute
    // does not pass through it or show up in setter_calls.
    explicit settings(const atoms& = {}) {
        grid_hooked.setter = [this](const atoms& args, int) -> atoms {
            setter_calls.push_back(args);
            return {hooked_grid_answer};
        };
    }

    // These three members must stay above the attributes. Members are built in order of
    // declaration, and percent_hooked runs recording on its default while it is being built, which
    // appends to setter_calls.
    std::vector<atoms> setter_calls;
    int64_t hooked_grid_answer = 0;
    function recording = [this](const atoms& args, int) -> atoms {
        setter_calls.push_back(args);
        return args;
    };

    clamped<int32_t> percent{this, "percent", 50, "Percent", "A share", atoms{0, 100}};
    clamped<int32_t> percent_hooked{this, "percent_hooked", 50, "Percent", "A share", atoms{0, 100}, recording};
    clamped<int32_t> inverted_int{this, "inverted_int", 5, "Inverted", "Low above high", atoms{10, 0}};
    // An infinite upper bound leaves only the lower one with any effect.
    clamped<double> positive{this, "positive", 1.0, "Positive", "Not below zero", atoms{0, inf}};
    clamped<double> inverted_double{this, "inverted_double", 5.0, "Inverted", "Low above high", atoms{10.0, 0.0}};
    attribute<grid_mode> grid{this, "grid", grid_mode::off, grid_names, "Grid", "Grid lines"};
    attribute<grid_mode> grid_hooked{this, "grid_hooked", grid_mode::off, grid_names, "Grid", "Grid lines"};
    attribute<bool> flag{this, "flag", false, "Flag", "On or off"};
    attribute<std::vector<double>> pair{
        this, "pair", {-1.0, 1.0}, "Pair", "Two bounds", [](const atoms& args, int) -> atoms {
            // Keeps at most the first two values. The min with args.size() stops the copy from
            // running past the end of a shorter list.
            return atoms(args.begin(), args.begin() + std::min<std::size_t>(2, args.size()));
        }};
    attribute<std::vector<double>> list{this, "list", {}, "List", "Any length"};
    attribute<double> plain{this, "plain", 0.5, "Plain", "A number"};
    attribute<symbol> label{this, "label", symbol{"none"}, "Label", "A name"};
};

class AttributeApply : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a setter or getter replaced in one test does
    // not reach the next.
    prototype<settings> s;
};

TEST_F(AttributeApply, IntegerClamp) {
    // Clamping has to happen before the value is narrowed to 32 bits. The low 32 bits of 1 << 40
    // are all zero, so narrowing first would store 0 where 100 is expected. A fraction is cut off
    // and not rounded: 99.9 gives 99.
    const std::pair<atom, int32_t> cases[] = {{150, 100},
                                              {-5, 0},
                                              {0, 0},
                                              {100, 100},
                                              {42, 42},
                                              {99.9, 99},
                                              {int64_t{1} << 40, 100},
                                              {-(int64_t{1} << 40), 0}};
    for (const auto& [given, expected] : cases) {
        s->percent.set({given});
        EXPECT_EQ(s->percent.get_value(), expected) << static_cast<double>(given);
    }
}

TEST_F(AttributeApply, IntegerClampHandsTheClampedValueToTheSetter) {
    s->setter_calls.clear();
    // Only the first value is clamped. The 7 is outside the attribute's single value but still
    // reaches the setter unchanged.
    s->percent_hooked.set({150, 7});
    ASSERT_EQ(s->setter_calls.size(), 1u);
    ASSERT_EQ(s->setter_calls[0].size(), 2u);
    EXPECT_EQ(s->setter_calls[0][0].kind(), HOST_ATOM_LONG);
    EXPECT_EQ(static_cast<int>(s->setter_calls[0][0]), 100);
    EXPECT_EQ(static_cast<int>(s->setter_calls[0][1]), 7);
    EXPECT_EQ(s->percent_hooked.get_value(), 100);
}

TEST_F(AttributeApply, DoubleClamp) {
    const std::pair<double, double> cases[] = {{-1.0, 0.0}, {0.0, 0.0}, {1e300, 1e300}, {inf, inf}, {2.5, 2.5}};
    for (const auto& [given, expected] : cases) {
        s->positive.set({given});
        EXPECT_EQ(s->positive.get_value(), expected) << given;
    }
    // NaN compares false with both bounds, so clamping lets it through. It needs isnan because NaN
    // is not equal to itself.
    s->positive.set({std::nan("")});
    EXPECT_TRUE(std::isnan(s->positive.get_value()));
}

// The high bound is tested first. With low 10 and high 0, 5 is above 0 and gives 0; testing the
// low bound first would give 10. The value 0 is not above 0 but is below 10, so it gives 10.
TEST_F(AttributeApply, InvertedRangeEndsAtOneOfTheBounds) {
    // Above high gives high; anything else below low gives low.
    const std::pair<int, int> cases[] = {{20, 0}, {5, 0}, {0, 10}, {-5, 10}, {10, 0}};
    for (const auto& [given, expected] : cases) {
        s->inverted_int.set({given});
        EXPECT_EQ(s->inverted_int.get_value(), expected) << given;
        s->inverted_double.set({static_cast<double>(given)});
        EXPECT_EQ(s->inverted_double.get_value(), static_cast<double>(expected)) << given;
    }
}

TEST_F(AttributeApply, EnumerationNamesAndIndices) {
    struct step {
        atom given;
        grid_mode expected;
    };
    // The steps run in order on one attribute, so "diagonal" keeps the vertical set just before
    // it. Numbers are cut to whole ones and clamped to 0 through 3: 7 gives both, -1 gives off and
    // 2.7 gives vertical.
    const step steps[] = {
        {symbol{"vertical"}, grid_mode::vertical},
        {symbol{"diagonal"}, grid_mode::vertical}, // names no value: unchanged
        {symbol{"horizontal and vertical"}, grid_mode::both},
        {1, grid_mode::horizontal},
        {7, grid_mode::both},
        {-1, grid_mode::off},
        {2.7, grid_mode::vertical},
    };
    for (const auto& [given, expected] : steps) {
        s->grid.set({given});
        EXPECT_EQ(s->grid.get_value(), expected) << given.text() << " / " << static_cast<double>(given);
    }
}

TEST_F(AttributeApply, EnumerationSetterResultIsClamped) {
    const std::pair<int64_t, grid_mode> cases[] = {
        {9, grid_mode::both}, {-4, grid_mode::off}, {1, grid_mode::horizontal}};
    // The setter's answer decides the value, not the "vertical" that was given. An answer of 9 is
    // above the last index, 3, and ends as both.
    for (const auto& [answer, expected] : cases) {
        s->hooked_grid_answer = answer;
        s->setter_calls.clear();
        s->grid_hooked.set({symbol{"vertical"}});
        ASSERT_EQ(s->setter_calls.size(), 1u);
        // The setter sees the symbol as it was given, before any name is turned into an index.
        EXPECT_EQ(static_cast<symbol>(s->setter_calls[0][0]), symbol{"vertical"});
        EXPECT_EQ(s->grid_hooked.get_value(), expected) << answer;
    }
}

TEST_F(AttributeApply, BoolIsNonZero) {
    const std::pair<atom, bool> cases[] = {{5, true}, {0, false}, {-1, true}, {1, true}};
    for (const auto& [given, expected] : cases) {
        s->flag.set({given});
        EXPECT_EQ(s->flag.get_value(), expected);
        // The stored value is a real bool, so a set of 5 reads back as 1.
        EXPECT_EQ(static_cast<int64_t>(s->flag.get().at(0)), expected ? 1 : 0);
    }
}

TEST_F(AttributeApply, SequenceTakesWhateverTheSetterReturns) {
    s->pair.set({1, 2.5, 3});
    EXPECT_EQ(s->pair.get_value(), (std::vector<double>{1.0, 2.5}));
    // A shorter list replaces the whole sequence; the earlier second value is not kept.
    s->pair.set({4});
    EXPECT_EQ(s->pair.get_value(), std::vector<double>{4.0});
    s->list.set({1, 2, 3, 4, 5});
    EXPECT_EQ(s->list.get_value(), (std::vector<double>{1, 2, 3, 4, 5}));
    const atoms got = s->list.get();
    ASSERT_EQ(got.size(), 5u);
    // The values were given as integers but come back as floats, because the element type is
    // double.
    EXPECT_EQ(got[4].kind(), HOST_ATOM_FLOAT);
}

TEST_F(AttributeApply, SymbolValues) {
    s->label.set({symbol{"scope"}});
    EXPECT_EQ(s->label.get_value(), symbol{"scope"});
    EXPECT_EQ(s->label.type, sym_symbol);
}

// A set is not skipped when the value is unchanged, so setters with side effects can count on
// being run.
TEST_F(AttributeApply, EveryEqualSetRunsTheSetterAgain) {
    s->setter_calls.clear();
    s->percent_hooked.set({30});
    s->percent_hooked.set({30});
    EXPECT_EQ(s->setter_calls.size(), 2u);
}

TEST_F(AttributeApply, SetterAnsweringNothingLeavesTheValue) {
    // An empty answer lets a setter refuse a value: the stored 0.5 stays.
    s->plain.setter = [](const atoms&, int) -> atoms { return {}; };
    s->plain.set({3.0});
    EXPECT_EQ(s->plain.get_value(), 0.5);
}

TEST_F(AttributeApply, GetterReplacesTheStoredValue) {
    // The getter serves get() only, and may return more values than the attribute stores.
    // get_value() still reads the stored number.
    s->plain.getter = [] { return atoms{1, 2}; };
    const atoms got = s->plain.get();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(static_cast<int>(got[1]), 2);
    EXPECT_EQ(s->plain.get_value(), 0.5);
}

TEST(AttributeConstruction, DefaultsPassThroughTheSetter) {
    prototype<settings> s;
    // percent_hooked is the only attribute that records while being built, so the first entry is
    // its default of 50.
    ASSERT_GE(s->setter_calls.size(), 1u);
    EXPECT_EQ(static_cast<int>(s->setter_calls[0].at(0)), 50);
    EXPECT_EQ(s->percent_hooked.default_value, 50);
    EXPECT_EQ(s->pair.get_value(), (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(s->grid.get_value(), grid_mode::off);
}

TEST(AttributeConstruction, FieldsOfEachInstance) {
    prototype<settings> s;
    struct expectation {
        attribute_base* a;
        symbol type;
        int32_t style;
    };
    // Enumerations and bools are both sym_long to the host, and only the style number tells them
    // apart. A sequence reports the type of its elements.
    const expectation cases[] = {
        {&s->percent, sym_long, 0}, {&s->positive, sym_float64, 0}, {&s->grid, sym_long, 4},
        {&s->flag, sym_long, 2},    {&s->pair, sym_float64, 0},     {&s->plain, sym_float64, 0},
    };
    for (const auto& [a, type, style] : cases) {
        EXPECT_EQ(a->type, type) << a->name.str();
        EXPECT_EQ(a->style, style) << a->name.str();
        // The cast gives the base class address, which is what an attribute keeps as its owner.
        EXPECT_EQ(a->owner, static_cast<object_base*>(s.object));
        EXPECT_EQ(s->find_attribute(a->name.str()), a);
    }
    EXPECT_EQ(s->percent.title, symbol{"Percent"});
    EXPECT_EQ(s->percent.description, "A share");
    // The declaration gives only names, and the typed range is filled with one enumerator for each
    // of them.
    EXPECT_EQ(s->grid.typed_range,
              (std::vector<grid_mode>{grid_mode::off, grid_mode::horizontal, grid_mode::vertical, grid_mode::both}));
    EXPECT_EQ(s->percent.typed_range, (std::vector<int32_t>{0, 100}));
}

struct font_holder : object<font_holder> {
    explicit font_holder(const atoms& = {}) {}
    attribute<double> fontname{this, "fontname", 12.0, "Font", "A font"};
};

TEST(AttributeConstruction, FontnameGetsTheFontStyle) {
    prototype<font_holder> f;
    // The name "fontname" alone selects this style; the attribute is an ordinary double.
    EXPECT_EQ(f->fontname.style, 6);
}

struct short_range : object<short_range> {
    explicit short_range(const atoms& = {}) {}
    clamped<int32_t> odd{this, "odd", 5, "Odd", "One bound only", atoms{3}};
};

TEST(AttributeConstruction, ClampWithoutTwoBoundsIsReportedAndDoesNotClamp) {
    // The complaint is expected on stderr while class_registered is false. The flag is global, so
    // it is saved here and put back for the tests that run later.
    const bool saved = class_registered;
    class_registered = false;
    ::testing::internal::CaptureStderr();
    {
        prototype<short_range> p;
        p->odd.set({-40});
        EXPECT_EQ(p->odd.get_value(), -40);
    }
    // The exact match also shows that the line appears once, although the object is both built and
    // set.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "odd: a clamped attribute needs a range of two values\n");
    class_registered = saved;
}

TEST(AttributeText, RangeAndDefault) {
    prototype<settings> s;
    // Each entry is quoted and followed by a space, the last one included. The quotes keep a name
    // with spaces in one piece.
    EXPECT_EQ(s->grid.range_text(), "\"off\" \"horizontal\" \"vertical\" \"horizontal and vertical\" ");
    EXPECT_EQ(s->percent.range_text(), "\"0\" \"100\" ");
    EXPECT_EQ(s->inverted_double.range_text(), "\"10\" \"0\" ");
    EXPECT_EQ(s->positive.range_text(), "\"0\" \"inf\" ");
    // Without a range the text is empty.
    EXPECT_EQ(s->pair.range_text(), "");
    EXPECT_EQ(s->flag.range_text(), "");

    EXPECT_EQ(s->percent.default_text(), zelk::atoms_to_string({zelk::long_atom(50)}));
    EXPECT_EQ(s->plain.default_text(), zelk::atoms_to_string({zelk::float_atom(0.5)}));
    EXPECT_EQ(s->pair.default_text(), zelk::atoms_to_string({zelk::float_atom(-1), zelk::float_atom(1)}));
    // The default of an enumeration is written as its index, not its name.
    EXPECT_EQ(s->grid.default_text(), "0");
    EXPECT_EQ(s->flag.default_text(), "0");
}

// An instance whose sets from other threads must wait for the main thread.
struct deferring : object<deferring> {
    explicit deferring(const atoms& = {}) {}
    // Both members must be built before level, whose setter writes to them as soon as its default
    // is applied.
    int applied = 0;
    std::vector<double> applied_values;
    attribute<double> level{this, "level", 1.0, "Level", "A level", [this](const atoms& args, int) -> atoms {
                                ++applied;
                                applied_values.push_back(static_cast<double>(args.at(0)));
                                return args;
                            }};
    clamped<int32_t> count{this, "count", 1, "Count", "A count", atoms{0, 10}};
    attribute<double> value{this, "value", 0.0, "Value", "The object's value"};
};

// Follows the owner's "any thread" answer only under thread_policy::follow_owner.
struct any_thread_messages : object<any_thread_messages> {
    static constexpr bool class_handle_on_calling_thread = true;
    explicit any_thread_messages(const atoms& = {}) {}
    attribute<double> follows{this, "follows", 0.0, "Follows", "follow_owner"};
    clamped<double> waits{this, "waits", 0.0, "Waits", "main_thread_only", atoms{0, 100}};
};

struct any_thread_attributes : object<any_thread_attributes> {
    // This answer from the owner wins even over main_thread_only, so waits is applied on the
    // calling thread.
    static constexpr bool class_apply_attributes_on_calling_thread = true;
    explicit any_thread_attributes(const atoms& = {}) {}
    clamped<double> waits{this, "waits", 0.0, "Waits", "main_thread_only", atoms{0, 100}};
};

// Records the notifications it gets, on whatever thread they arrive.
struct listener : object<listener> {
    // Without this a notification sent from another thread could wait for the main thread, and the
    // tests could not see that it arrives at once.
    static constexpr bool class_handle_on_calling_thread = true;
    explicit listener(const atoms& = {}) {}
    std::vector<std::string> heard;
    message<> notify{this, "notify", [this](const atoms& args, int) -> atoms {
                         // The third argument is the name of the message, such as "modified".
                         heard.push_back(static_cast<symbol>(args.at(2)).str());
                         return {1};
                     }};
};

template <class F>
void on_other_thread(F&& f) {
    std::thread t{std::forward<F>(f)};
    // Joining here means the thread has finished before the test reads anything, so a value that
    // has not changed yet is truly pending and not merely late.
    t.join();
}

class AttributeThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears out work left by earlier tests, so a later run_pending applies only what this
        // test queued.
        zelk::run_pending();
        obj = hand_class<deferring>::create_object("framework_core.deferring");
        ASSERT_NE(obj, nullptr);
        d = hand_class<deferring>::of(obj);
        // Building the object has already run level's setter once, so the records start again from
        // zero.
        d->applied = 0;
        d->applied_values.clear();
    }
    void TearDown() override {
        zelk::run_pending();
        zelk::free_object(obj);
    }
    void* obj = nullptr;
    deferring* d = nullptr;
};

TEST_F(AttributeThreads, MainThreadSetsApplyAtOnce) {
    d->level.set({2.0});
    EXPECT_EQ(d->level.get_value(), 2.0);
    EXPECT_EQ(d->applied, 1);
}

TEST_F(AttributeThreads, OffThreadSetsCollapseIntoTheLast) {
    on_other_thread([&] {
        d->level.set({2.0});
        d->level.set({3.0});
        d->level.set({4.0});
    });
    EXPECT_EQ(d->level.get_value(), 1.0);
    EXPECT_EQ(d->applied, 0);
    zelk::run_pending();
    EXPECT_EQ(d->level.get_value(), 4.0);
    // Only 4.0 reached the setter. The pending sets of 2.0 and 3.0 were replaced, so a setter must
    // not expect to see each value sent from another thread.
    EXPECT_EQ(d->applied_values, std::vector<double>{4.0});
}

TEST_F(AttributeThreads, DeferredSetsAreClampedWhenApplied) {
    on_other_thread([&] { d->count.set({50}); });
    // Until the main thread runs, the old value stays readable. The 50 is then limited to 10.
    EXPECT_EQ(d->count.get_value(), 1);
    zelk::run_pending();
    EXPECT_EQ(d->count.get_value(), 10);
}

TEST_F(AttributeThreads, FreeingDropsAPendingSet) {
    on_other_thread([&] { d->level.set({9.0}); });
    zelk::free_object(obj);
    zelk::run_pending(); // nothing left to reach the freed attribute
    // TearDown frees obj, so the freed object has to be replaced by a new one, and d must point
    // into it.
    obj = hand_class<deferring>::create_object("framework_core.deferring");
    ASSERT_NE(obj, nullptr);
    d = hand_class<deferring>::of(obj);
}

TEST_F(AttributeThreads, ValueNotifiesModifiedAtOnceEvenWhenTheValueWaits) {
    void* ear = hand_class<listener>::create_object("framework_core.listener");
    ASSERT_NE(ear, nullptr);
    host_object_attach_register(sym_box, ear, obj);
    listener* l = hand_class<listener>::of(ear);

    d->value.set({1.0});
    EXPECT_EQ(l->heard, std::vector<std::string>{"modified"});
    EXPECT_EQ(d->value.get_value(), 1.0);

    l->heard.clear();
    on_other_thread([&] { d->value.set({2.0}); });
    // The notification overtakes the value: a listener that reads the attribute when it hears
    // "modified" from another thread can still find the old 1.0.
    EXPECT_EQ(l->heard, std::vector<std::string>{"modified"});
    EXPECT_EQ(d->value.get_value(), 1.0);
    zelk::run_pending();
    EXPECT_EQ(d->value.get_value(), 2.0);

    // Other attributes do not notify; a refused set does not either.
    l->heard.clear();
    d->level.set({5.0});
    d->value.readonly = true;
    // The readonly check comes before the notification, so a refused set is silent as well as
    // without effect.
    d->value.set({3.0});
    EXPECT_TRUE(l->heard.empty());
    EXPECT_EQ(d->value.get_value(), 2.0);
    d->value.readonly = false;
    zelk::free_object(ear);
}

TEST(AttributeThreadPolicy, OwnerAnswersDecideWhereValuesApply) {
    zelk::run_pending();
    void* a = hand_class<any_thread_messages>::create_object("framework_core.any_thread_messages");
    void* b = hand_class<any_thread_attributes>::create_object("framework_core.any_thread_attributes");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto* messages_anywhere = hand_class<any_thread_messages>::of(a);
    auto* attributes_anywhere = hand_class<any_thread_attributes>::of(b);
    // Three policies meet here. follows obeys its owner and is applied at once, waits on the same
    // owner stays pending, and waits on the other owner is applied at once because that class lets
    // attributes run on the calling thread.
    on_other_thread([&] {
        messages_anywhere->follows.set({1.0});
        messages_anywhere->waits.set({2.0});
        attributes_anywhere->waits.set({3.0});
    });
    EXPECT_EQ(messages_anywhere->follows.get_value(), 1.0);
    EXPECT_EQ(messages_anywhere->waits.get_value(), 0.0);
    EXPECT_EQ(attributes_anywhere->waits.get_value(), 3.0);
    zelk::run_pending();
    EXPECT_EQ(messages_anywhere->waits.get_value(), 2.0);
    zelk::free_object(a);
    zelk::free_object(b);
}

class AttributeHostRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        obj = hand_class<settings>::create_object("framework_core.settings");
        ASSERT_NE(obj, nullptr);
        s = hand_class<settings>::of(obj);
    }
    void TearDown() override { zelk::free_object(obj); }
    // Fetches the host's own attribute object, which is what the host hands to the getter and
    // setter routines.
    void* host_attribute(const char* name) { return host_class_attr_get(hand_class<settings>::cls(), symbol{name}); }

    void* obj = nullptr;
    settings* s = nullptr;
};

TEST_F(AttributeHostRoutines, GetterReusesAMatchingArray) {
    s->percent.set({77});
    // One value is needed and the array holds one, so it is filled in place. It lives on the stack
    // and must not be replaced or freed.
    host_atom caller[1]{};
    host_atom* array = caller;
    int32_t count = 1;
    ASSERT_EQ(attribute_getter_callback(obj, host_attribute("percent"), &count, &array), 0);
    EXPECT_EQ(array, caller);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(host_atom_get_long(&caller[0]), 77);
}

TEST_F(AttributeHostRoutines, GetterAllocatesOtherwise) {
    struct start {
        int32_t count;
        bool with_array;
    };
    // The routine must supply an array of its own when there is none, when the count is wrong (5
    // for 2 values), and when the count is right but the array is null.
    for (const auto& [initial_count, with_array] : {start{0, false}, start{5, true}, start{2, false}}) {
        int32_t count = initial_count;
        host_atom* array = with_array ? static_cast<host_atom*>(host_mem_alloc(sizeof(host_atom) * 5)) : nullptr;
        ASSERT_EQ(attribute_getter_callback(obj, host_attribute("pair"), &count, &array), 0);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(host_atom_get_float(&array[0]), -1.0);
        EXPECT_EQ(host_atom_get_float(&array[1]), 1.0);
        // The array returned by the getter belongs to the caller, who releases it with
        // host_mem_free.
        host_mem_free(array);
    }
}

TEST_F(AttributeHostRoutines, SetterRoutineGoesThroughTheSetPath) {
    host_atom given[1]{};
    // 500 is above the range and ends as 100, so sets from the host are clamped like direct ones.
    host_atom_set_long(&given[0], 500);
    EXPECT_EQ(attribute_setter_callback(obj, host_attribute("percent"), 1, given), 0);
    EXPECT_EQ(s->percent.get_value(), 100);
}

TEST_F(AttributeHostRoutines, ThroughTheHost) {
    ASSERT_TRUE(zelk::attr_set(obj, "grid", {zelk::symbol_atom("horizontal")}));
    EXPECT_EQ(s->grid.get_value(), grid_mode::horizontal);
    const auto got = zelk::attr_get(obj, "grid");
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 1u);
    // Set by name, the attribute reads back as an index: "horizontal" is 1.
    EXPECT_EQ(host_atom_get_long(&got->front()), 1);
}

TEST_F(AttributeHostRoutines, ReadonlyIgnoresAssignAndTheHostButNotAnOverride) {
    s->percent.readonly = true;
    s->percent.assign({10});
    EXPECT_EQ(s->percent.get_value(), 50);
    host_atom given[1]{};
    host_atom_set_long(&given[0], 20);
    // A refused set still returns 0, so the host cannot tell from the result that nothing changed.
    EXPECT_EQ(attribute_setter_callback(obj, host_attribute("percent"), 1, given), 0);
    EXPECT_EQ(s->percent.get_value(), 50);
    // The second argument overrides readonly for this one call, which lets the owner update a
    // value that others may only read.
    s->percent.set({30}, true);
    EXPECT_EQ(s->percent.get_value(), 30);
}

TEST_F(AttributeHostRoutines, NameAloneChangesNothingAndSaysSo) {
    // The test counts console lines, so those from earlier tests have to go first.
    zelk::console_clear();
    EXPECT_EQ(attribute_setter_callback(obj, host_attribute("pair"), 0, nullptr), 0);
    EXPECT_EQ(s->pair.get_value(), (std::vector<double>{-1.0, 1.0}));
    // A direct set without values takes the same way out as the host routine: it posts an error
    // and keeps the value.
    s->percent.set({});
    EXPECT_EQ(s->percent.get_value(), 50);
    const auto lines = zelk::console_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "pair: no value given");
    EXPECT_EQ(lines[0].level, zelk::console_level::error);
    EXPECT_EQ(lines[0].object, obj);
    EXPECT_EQ(lines[1].text, "percent: no value given");
}

TEST_F(AttributeHostRoutines, UnknownObjectsAndAttributesChangeNothing) {
    host_atom caller[1]{};
    host_atom* array = caller;
    int32_t count = 1;
    EXPECT_EQ(attribute_getter_callback(obj, nullptr, &count, &array), 0);
    EXPECT_EQ(attribute_getter_callback(nullptr, host_attribute("percent"), &count, &array), 0);
    // With no attribute or no object the routine leaves both array and count as the caller set
    // them, and still returns 0.
    EXPECT_EQ(array, caller);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(attribute_setter_callback(obj, nullptr, 1, caller), 0);
}

} // namespace
} // namespace framework_core_test
