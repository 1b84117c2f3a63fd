// Plug-in loading: find_class finds "<name>.so" in the search path, opens it, runs ext_main once.
#include "fixture.h"

namespace {

class plugins : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        zelk::add_search_path(ZELK_TEST_PLUGIN_DIR);
    }
    static size_t posts(const std::string& text) {
        size_t n = 0;
        for (const auto& line : zelk::console_lines()) n += line.text == text;
        return n;
    }
};

TEST_F(plugins, a_library_is_loaded_once_and_its_class_found) {
    static bool loaded_before = false; // repetitions of the test find it loaded
    host_class* cls = zelk::find_class("zelktest.plugin");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(posts("ext_main: host is the application object"), loaded_before ? 0u : 1u);
    loaded_before = true;
    zelk::console_clear();
    EXPECT_EQ(zelk::find_class("zelktest.plugin"), cls);
    EXPECT_EQ(posts("ext_main: host is the application object"), 0u); // never run again
    EXPECT_EQ(zelk::describe_class(cls).name_space, "box");
    void* o = make("zelktest.plugin");
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(host_object_class_name(o)->name, "zelktest.plugin");
}

TEST_F(plugins, every_way_a_library_can_fail_is_named) {
    struct row {
        const char* name;
        const char* error;
    };
    const row rows[] = {
        {"zelktest.absent", "zelktest.absent: no such object (no \"zelktest.absent.so\" in the search path)"},
        {"zelktest.noentry", "has no ext_main"},
        {"zelktest.wrongname", "registered no class of that name"},
        {"../zelktest.plugin", "is not a class name"},
        {"", "is not a class name"},
    };
    for (const row& r : rows) {
        zelk::console_clear();
        EXPECT_EQ(zelk::find_class(r.name), nullptr) << r.name;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.name;
    }
    // What the wrong-named library did register is there all the same.
    EXPECT_NE(zelk::find_class("zelktest.othername"), nullptr);
}

} // namespace
