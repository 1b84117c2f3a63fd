// Plug-in loading: find_class finds "<name>.so" in the search path, opens it, runs ext_main once.
#include "tests/runtime/fixture.h"
#include "tests/support/temp_tree.h"

#include <cstddef>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <utility>
#include <vector>

namespace {

class Plugins : public runtime_test {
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

TEST_F(Plugins, ALibraryIsLoadedOnceAndItsClassFound) {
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

TEST_F(Plugins, EveryWayALibraryCanFailIsNamed) {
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

// What a library prints on its own streams while its class registers comes back as console lines
// of that class, in the order written on each stream, blank lines left out; the host decides
// where they go.
TEST_F(Plugins, WhatALibraryPrintsWhileRegisteringBecomesLinesOfItsClass) {
    static bool loaded_before = false; // repetitions of the test find it loaded: nothing runs again
    ASSERT_NE(zelk::find_class("zelktest.chatty"), nullptr);
    std::vector<std::pair<zelk::console_level, std::string>> got;
    for (const auto& line : zelk::console_lines()) {
        EXPECT_EQ(line.class_name, "zelktest.chatty") << line.text;
        got.emplace_back(line.level, line.text);
    }
    const std::vector<std::pair<zelk::console_level, std::string>> expected{
        {zelk::console_level::post, "first line out"},
        {zelk::console_level::post, "last line, unfinished"},
        {zelk::console_level::warning, "a line on standard error"},
    };
    EXPECT_EQ(got, loaded_before ? decltype(expected){} : expected);
    loaded_before = true;
}

// Broken library files are refused with a clear error before the loader sees them: a truncated
// one would otherwise end the whole host with SIGBUS inside dlopen.
TEST_F(Plugins, ABrokenLibraryFileIsRefusedBeforeLoading) {
    namespace fs = std::filesystem;
    std::ifstream in(std::string(ZELK_TEST_PLUGIN_DIR) + "/zelktest.plugin.so", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 4096u);
    std::string foreign = good;
    const uint16_t other_machine =
        EM_SPARCV9 == reinterpret_cast<const Elf64_Ehdr*>(good.data())->e_machine ? EM_ARM : EM_SPARCV9;
    std::memcpy(&foreign[offsetof(Elf64_Ehdr, e_machine)], &other_machine, sizeof other_machine);
    struct row {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const row rows[] = {
        {"zelktest.truncated", good.substr(0, good.size() / 2), "is not a complete ELF object"},
        {"zelktest.headeronly", good.substr(0, 64), "is not a complete ELF object"},
        {"zelktest.empty", "", "is not an ELF object"},
        {"zelktest.text", "not a library at all\n", "is not an ELF object"},
        {"zelktest.foreign", foreign, "is built for another kind of machine"},
    };
    const temp_tree scratch;
    const fs::path& folder = scratch.root();
    for (const row& r : rows) std::ofstream(folder / (std::string(r.name) + ".so"), std::ios::binary) << r.bytes;
    zelk::add_search_path(folder.string());
    for (const row& r : rows) {
        zelk::console_clear();
        EXPECT_EQ(zelk::find_class(r.name), nullptr) << r.name;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.name;
    }
}

} // namespace
