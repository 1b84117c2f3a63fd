// Class registration as the host recorded it, and the class name derived from the source path.
#include "tests/framework_io/probe_fixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace quaddle::mirt;

namespace {

// Keeps the order in which the host recorded the methods, which the position checks depend on.
std::vector<std::string> method_names(const zelk::class_info& info) {
    std::vector<std::string> names;
    for (const auto& m : info.methods) names.push_back(m.name);
    return names;
}

// Index of the first match, or -1 when the name is absent. The type is signed so that -1 can be
// told from index 0.
std::ptrdiff_t position(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : it - names.begin();
}

} // namespace

using Registration = probe_test;

TEST_F(Registration, ClassIsARegisteredAudioBoxClass) {
    const zelk::class_info info = zelk::describe_class(class_handle.load());
    EXPECT_EQ(info.name, "mirt.probe~");
    EXPECT_EQ(info.name_space, "box");
    EXPECT_EQ(info.box_flags, 0) << "no multitouch tag";
    // Tests this one bit only; other flags may be set without failing the test.
    EXPECT_EQ(info.flags & 4u, 4u);
    EXPECT_TRUE(info.audio_box);
    EXPECT_TRUE(class_registered.load());
}

TEST_F(Registration, HostLearnsTheMethodsInOrder) {
    const zelk::class_info info = zelk::describe_class(class_handle.load());
    const std::vector<std::string> names = method_names(info);
    ASSERT_GE(names.size(), 4u);

    // The default "notify" of a box class, then one method per message (in the table's order),
    // then the audio method, what "zelkclass_setup" added, and "assist" last.
    EXPECT_EQ(names.front(), "notify");
    const std::ptrdiff_t dsp = position(names, "dsp64");
    // Has to hold before the range below is built: with "dsp64" missing, dsp would be -1 and the
    // range would end before it begins.
    ASSERT_GE(dsp, 1);
    // Everything between "notify" at index 0 and "dsp64". As a set it is compared by content, so
    // the order of the messages may change without breaking this check.
    const std::set<std::string> from_messages(names.begin() + 1, names.begin() + dsp);
    EXPECT_EQ(from_messages, (std::set<std::string>{"start", "poke", "later", "paint", "oksize", "mousedown"}));
    EXPECT_EQ(position(names, "probe_setup_mark"), dsp + 1);
    EXPECT_EQ(names.back(), "assist");
    // Together with the check on the last name this fixes the tail of the list: "dsp64", the one
    // method added by the class set-up, then "assist" and nothing after it.
    EXPECT_EQ(position(names, "assist"), dsp + 2);
    EXPECT_EQ(position(names, "zelkclass_setup"), -1) << "called once by registration, never by the host";

    for (const auto& m : info.methods) {
        if (m.name == "dsp64" || m.name == "assist" || m.name == "paint") {
            EXPECT_EQ(m.arg_type, HOST_ARG_PRIVATE) << m.name;
        }
    }
}

TEST_F(Registration, ClassSetupMessageRanOnceWithTheClass) {
    // This log belongs to the class, and the fixture clears only the per-test log. The count
    // therefore stays 1 even though the set-up of each test in this process calls ext_main again.
    EXPECT_EQ(probe::probe_class_log().setup_calls, 1);
    EXPECT_EQ(probe::probe_class_log().setup_argument, static_cast<void*>(class_handle.load()));
}

TEST_F(Registration, PatchingRectDefaultsToTheDeclaredSize) {
    const zelk::class_info info = zelk::describe_class(class_handle.load());
    const auto it = std::find_if(info.attributes.begin(), info.attributes.end(),
                                 [](const zelk::attribute_info& a) { return a.name == "patching_rect"; });
    // The iterator points into the local copy of the class description, which has to outlive it.
    ASSERT_NE(it, info.attributes.end());
    const zelk::meta_entry* const def = it->find_meta("default");
    ASSERT_NE(def, nullptr);
    // The loop below reads four atoms, so a shorter default must end the test here.
    ASSERT_EQ(def->value.size(), 4u) << zelk::atoms_to_string(def->value);
    // The declared size, 120 by 40, is in the last two places; the first two are zero.
    const double expected[] = {0.0, 0.0, 120.0, 40.0};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(host_atom_get_float(&def->value[i]), expected[i]) << i;
}

TEST_F(Registration, AttributesAreRegisteredAfterTheBoxAttributes) {
    const zelk::class_info info = zelk::describe_class(class_handle.load());
    const auto level = std::find_if(info.attributes.begin(), info.attributes.end(),
                                    [](const zelk::attribute_info& a) { return a.name == "level"; });
    ASSERT_NE(level, info.attributes.end());
    const auto rect = std::find_if(info.attributes.begin(), info.attributes.end(),
                                   [](const zelk::attribute_info& a) { return a.name == "patching_rect"; });
    // Both iterators come from the same vector, so their offsets can be compared. A missing
    // "patching_rect" fails here too, since the end lies past any attribute found.
    EXPECT_LT(rect - info.attributes.begin(), level - info.attributes.begin());
}

TEST_F(Registration, EntryCalledAgainRegistersNothingMore) {
    // The fixture has registered the class already, so both calls below are repeats. The handle
    // and the method count are taken first to compare with afterwards.
    host_class* const before = class_handle.load();
    const size_t methods = zelk::describe_class(before).methods.size();

    ext_main(nullptr);
    ext_main(nullptr);

    EXPECT_EQ(class_handle.load(), before);
    EXPECT_EQ(zelk::describe_class(before).methods.size(), methods);
    EXPECT_EQ(probe::probe_class_log().setup_calls, 1);
    // The host's own lookup by name must still lead to the same class, not to a second one
    // registered over it.
    EXPECT_EQ(zelk::find_class("mirt.probe~"), before);
    EXPECT_TRUE(console_errors().empty());
}

// Uses no fixture, as the function only works on text and needs neither a registered class nor an
// object.
TEST(ClassNameFromPath, DerivesTheHostNameFromTheFileName) {
    struct name_case {
        const char* path;
        const char* name;
    };
    // The folder part goes first, then a known ending:
    // "/src/projects/norv.scope_tilde/norv.scope_tilde.cpp" is cut to "norv.scope_tilde.cpp", and
    // "_tilde.cpp" at its end becomes "~". A plain ".cpp" is just dropped, and a name with neither
    // ending is kept as it is.
    const name_case cases[] = {
        {"/src/projects/norv.scope_tilde/norv.scope_tilde.cpp", "norv.scope~"},
        {"C:\\src\\norv.scope_tilde.cpp", "norv.scope~"},
        {"norv.scope_tilde.cpp", "norv.scope~"},
        {"/src/plain.cpp", "plain"},
        {"C:\\src\\plain.cpp", "plain"},
        {"plain.cpp", "plain"},
        {"/src/other.mm", "other.mm"},
        {"/src/no_extension", "no_extension"},
        {"/src/name_tilde.c", "name_tilde.c"},       // another extension: used whole
        {"/src/archive.cpp.bak", "archive.cpp.bak"}, // the extension must end the name
        {"/src/a_tilde.cpp_tilde.cpp", "a~"},        // the first "_tilde.cpp" counts
        {"/with\\back/slashes.cpp", "slashes"},      // '/' wins over '\'
        {"", ""},
    };
    for (const name_case& c : cases) EXPECT_EQ(class_name_from_path(c.path), c.name) << c.path;
}
