// The registered class: one signal inlet per channel from the first box argument, then the
// trigger inlet; the three outlets; the list attributes and the trigger source with their labels.

#include "tests/scope/scope_host.h"

#include <string>
#include <vector>

namespace multiscope_test {
namespace {

using scope_test::scope_box;
using ClassTest = scope_test::ScopeTest;

const zelk::attribute_info* find_attribute(const zelk::class_info& info, const std::string& name) {
    for (const auto& a : info.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

TEST_F(ClassTest, RegistersWithItsListAttributesAndTriggerSource) {
    host_class* cls = zelk::find_class("norv.multiscope~");
    ASSERT_NE(cls, nullptr);
    const zelk::class_info info = zelk::describe_class(cls);
    EXPECT_EQ(info.name_space, "box");
    EXPECT_TRUE(info.audio_box);
    for (const char* name : {"channel_colors", "shown", "gain", "offset", "invert", "display", "plot", "trigger_source",
                             "external_threshold", "coupling", "trigger_mode", "hysteresis", "holdoff",
                             "trigger_position", "auto_timeout", "trigger_color", "shade_pretrigger", "samples"}) {
        SCOPED_TRACE(name);
        const zelk::attribute_info* a = find_attribute(info, name);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a->find_meta("label"), nullptr);
    }
}

TEST_F(ClassTest, TheFirstArgumentGivesTheChannelsAndTheirInlets) {
    struct channels_case {
        const char* text;
        int inlets;
    };
    for (const channels_case& c : std::vector<channels_case>{{"norv.multiscope~", 3},
                                                             {"norv.multiscope~ 1", 2},
                                                             {"norv.multiscope~ 4 @display lanes", 5},
                                                             {"norv.multiscope~ 8", 9},
                                                             // Out of range: a console error, and the nearest count.
                                                             {"norv.multiscope~ 12", 9},
                                                             {"norv.multiscope~ 0", 2},
                                                             {"norv.multiscope~ many", 3}}) {
        SCOPED_TRACE(c.text);
        scope_box box(c.text);
        EXPECT_EQ(zelk::inlet_count(box.object()), c.inlets);
    }
}

// Hosts tell a box text whose leading words the class reads from one whose words are ignored by
// the "boxarguments" method, which a class that declares creation arguments registers.
TEST_F(ClassTest, StatesThatItReadsItsBoxArgumentsAndTheOtherScopesDoNot) {
    struct class_case {
        const char* name;
        bool reads_arguments;
    };
    for (const class_case& c : {class_case{"norv.multiscope~", true}, class_case{"norv.benchscope~", false},
                                class_case{"norv.scope~", false}}) {
        SCOPED_TRACE(c.name);
        host_class* cls = zelk::find_class(c.name);
        ASSERT_NE(cls, nullptr);
        bool found = false;
        for (const auto& m : zelk::describe_class(cls).methods) {
            if (m.name != "boxarguments") continue;
            found = true;
            EXPECT_EQ(m.arg_type, HOST_ARG_PRIVATE) << "never sent from a patch";
        }
        EXPECT_EQ(found, c.reads_arguments);
    }
}

} // namespace
} // namespace multiscope_test
