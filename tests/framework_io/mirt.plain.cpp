// The main source file of the class without a box (its name gives the host class name
// "mirt.plain"): registration that fails and is tried again, and creation without a box.
#include "tests/framework_io/plain.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quaddle::mirt;

MIRT_EXPORT_CLASS(plain::mirt_plain)

namespace {

std::vector<std::string> console_errors() {
    std::vector<std::string> texts;
    for (const auto& line : zelk::console_lines())
        if (line.level == zelk::console_level::error) texts.push_back(line.text);
    return texts;
}

} // namespace

TEST(PlainClass, FailedRegistrationIsReportedAndALaterCallRegisters) {
    if (class_handle.load() != nullptr)
        GTEST_SKIP() << "the class is registered already in this process; run this test on its own";
    zelk::console_clear();

    plain::refuse_prototype = true;
    ext_main(nullptr);
    EXPECT_EQ(class_handle.load(), nullptr);
    EXPECT_FALSE(class_registered.load());
    EXPECT_EQ(console_errors(), std::vector<std::string>{"plain: no prototype today"});

    plain::refuse_prototype = false;
    zelk::console_clear();
    ext_main(nullptr);
    ASSERT_NE(class_handle.load(), nullptr);
    EXPECT_TRUE(class_registered.load());
    // (The reference page step may post about the library it cannot find: not ours to judge.)
    for (const std::string& e : console_errors()) EXPECT_NE(e, "plain: no prototype today");

    const zelk::class_info info = zelk::describe_class(class_handle.load());
    EXPECT_EQ(info.name, "mirt.plain");
    EXPECT_EQ(info.name_space, "box");
    EXPECT_EQ(info.box_flags, -1) << "no box class";
    ASSERT_FALSE(info.methods.empty());
    EXPECT_EQ(info.methods.front().name, "dsp64") << "no default notify without a box";
    EXPECT_EQ(info.methods.back().name, "assist");
}

TEST(PlainClass, ObjectWithoutBoxTakesItsSettingsAsAtoms) {
    plain::refuse_prototype = false;
    ext_main(nullptr);
    ASSERT_NE(class_handle.load(), nullptr);
    zelk::console_clear();

    void* const o = zelk::create_object("mirt.plain 5 @level 0.25");
    ASSERT_NE(o, nullptr);
    auto& p = plain_of(o);

    ASSERT_EQ(p.creation_args.size(), 1u);
    EXPECT_EQ(static_cast<int>(p.creation_args[0]), 5);
    EXPECT_DOUBLE_EQ(p.level.get_value(), 0.25);
    EXPECT_TRUE(p.initialized());
    EXPECT_EQ(static_cast<host_audio_record*>(o)->audio_flags & 1u, 1u);
    EXPECT_EQ(zelk::outlet_count(o), 1);
    EXPECT_TRUE(console_errors().empty());

    zelk::free_object(o);
    EXPECT_TRUE(console_errors().empty());
}
