// Instance creation and free: what a new instance holds, and a creation that fails.
#include "tests/framework_io/probe_fixture.h"

#include <string>
#include <vector>

using namespace quaddle::mirt;

using Creation = probe_test;

TEST_F(Creation, NewInstanceIsInitialisedAndKnowsItsHostObject) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    const object_base& base = probe_of(o);

    EXPECT_EQ(base.host_object(), o);
    EXPECT_EQ(base.validity_mark(), valid_object_mark);
    EXPECT_TRUE(base.initialized());
    EXPECT_EQ(base.creation_name(), symbol{"mirt.probe~"});
    EXPECT_EQ(object_base::from_host(o), &base);
    EXPECT_TRUE(probe_of(o).creation_args.empty());
}

TEST_F(Creation, ConstructorGetsOnlyTheArgumentsBeforeTheSettings) {
    void* const o = make("3 x @level 0.25");
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    ASSERT_EQ(p.creation_args.size(), 2u);
    EXPECT_EQ(static_cast<int>(p.creation_args[0]), 3);
    EXPECT_EQ(p.creation_args[1].text(), "x");
    EXPECT_DOUBLE_EQ(p.level.get_value(), 0.25) << "the setting arrives through the box's dictionary";
}

// A host calling the creation routine itself: a box class takes its settings from the
// dictionary among the arguments, never from "@" atoms, and its constructor sees neither.
TEST_F(Creation, ABoxClassTakesItsSettingsFromTheDictionaryOnly) {
    struct settings_case {
        const char* name;
        bool in_dictionary;
        double level;
    };
    for (const settings_case& c :
         {settings_case{"as a dictionary", true, 0.25}, settings_case{"as plain atoms: not applied", false, 1.0}}) {
        SCOPED_TRACE(c.name);
        void* const dictionary = c.in_dictionary ? host_dictionary_new() : nullptr;
        std::vector<host_atom> args{zelk::long_atom(3)};
        if (dictionary != nullptr) {
            ASSERT_TRUE(zelk::dictionary_set(dictionary, "level", {zelk::float_atom(0.25)}));
            args.push_back(zelk::object_atom(dictionary));
        } else {
            args.push_back(zelk::symbol_atom("@level"));
            args.push_back(zelk::float_atom(0.25));
        }
        void* const o = create_instance<probe::mirt_probe>(host_symbol_intern("mirt.probe~"),
                                                           static_cast<int64_t>(args.size()), args.data());
        ASSERT_NE(o, nullptr);
        auto& p = probe_of(o);
        EXPECT_DOUBLE_EQ(p.level.get_value(), c.level);
        ASSERT_EQ(p.creation_args.size(), 1u) << "the settings are not the object's own arguments";
        EXPECT_EQ(static_cast<int>(p.creation_args[0]), 3);
        release(o);
        if (dictionary != nullptr) host_object_free(dictionary);
    }
}

TEST_F(Creation, TwoInstancesAreIndependent) {
    void* const a = make();
    void* const b = make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(probe_of(a).host_object(), a);
    EXPECT_EQ(probe_of(b).host_object(), b);
    EXPECT_TRUE(probe_of(a).initialized());
    EXPECT_TRUE(probe_of(b).initialized());
    EXPECT_NE(probe_of(a).first.host_outlet(), probe_of(b).first.host_outlet());
}

TEST_F(Creation, AConstructorThatThrowsYieldsNoObjectAndPostsWhy) {
    EXPECT_EQ(make("fail"), nullptr);

    const auto errors = console_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "probe: asked to fail");

    // The failed creation left no hand-over behind: the next object is made normally.
    zelk::console_clear();
    void* const o = make();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(probe_of(o).host_object(), o);
    EXPECT_TRUE(console_errors().empty());
}

// The host's connection table has entries for signal ports only: a box with two message
// outlets takes the inlets' flags from it and leaves the outlets' alone.
TEST_F(Creation, AudioSetUpLeavesTheFlagsOfMessageOutletsFalse) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    zelk::connect_signal(o, 1, [](double* out, int frames, int64_t) {
        for (int i = 0; i < frames; ++i) out[i] = 0.5;
    });
    zelk::dsp_start();
    auto& p = probe_of(o);

    EXPECT_FALSE(p.left.signal_connected);
    EXPECT_TRUE(p.right.signal_connected);
    EXPECT_FALSE(p.first.signal_connected);
    EXPECT_FALSE(p.second.signal_connected);
}
