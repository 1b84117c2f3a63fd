// Registration when the host's attribute objects have neither "setmethod" nor "gettype": the
// class still registers with every attribute, the defaults are declared without a type, and the
// colours keep the host's default accessors, which still reach the drawing.
#include "tests/hostile_host/hostile_host.h"
#include "tests/scope/scope_host.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using scope_test::scope_box;

class HostileRegistration : public scope_test::ScopeTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The fixture never switches these two answers back on, so they stay off for both classes and
    // for every test of the suite.
    static void SetUpTestSuite() {
        // Before the plug-in is first loaded: registration runs once per process.
        hostile::host().no_setmethod.store(true);
        hostile::host().no_gettype.store(true);
        zelk::add_search_path(NORV_PLUGIN_DIR);
    }
};

// The length of this list is also the number of default colours expected of each class.
const char* const colours[] = {"bgcolor",         "activebgcolor", "linecolor",
                               "activelinecolor", "gridcolor",     "activegridcolor"};

TEST_P(HostileRegistration, EveryAttributeIsRegisteredWithAnUntypedDefault) {
    host_class* const cls = zelk::find_class(GetParam());
    ASSERT_NE(cls, nullptr);
    const zelk::class_info info = zelk::describe_class(cls);
    EXPECT_EQ(info.name_space, "box");
    for (const char* name : {"samples", "range", "interval", "decay_time", "grid", "smooth", "active"}) {
        const auto it = std::find_if(info.attributes.begin(), info.attributes.end(),
                                     [&](const zelk::attribute_info& a) { return a.name == name; });
        // ASSERT rather than EXPECT, because the iterator is dereferenced next; an absent
        // attribute ends the test here with its name.
        ASSERT_NE(it, info.attributes.end()) << name;
        const zelk::meta_entry* def = it->find_meta("default");
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->type, "") << name;
        EXPECT_NE(it->find_meta("order"), nullptr) << name;
    }
    // Colours are checked apart from the rest: their default is looked up as "defaultname" instead
    // of "default", and they must also carry a style and a save entry.
    for (const char* name : colours) {
        const auto it = std::find_if(info.attributes.begin(), info.attributes.end(),
                                     [&](const zelk::attribute_info& a) { return a.name == name; });
        ASSERT_NE(it, info.attributes.end()) << name;
        const zelk::meta_entry* def = it->find_meta("defaultname");
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->type, "") << name;
        ASSERT_NE(it->find_meta("style"), nullptr) << name;
        EXPECT_EQ(zelk::atoms_to_string(it->find_meta("style")->value), "rgba") << name;
        EXPECT_NE(it->find_meta("save"), nullptr) << name;
    }
    // The loop above finds absent colours only; comparing the count with the six names also
    // catches one too many.
    EXPECT_EQ(info.default_colors.size(), std::size(colours));
}

TEST_P(HostileRegistration, ColoursSetThroughTheDefaultAccessorsAreDrawn) {
    scope_box scope(GetParam());
    // This comes before the colour is set, since it gives the scope a plain black background that
    // would otherwise replace the red.
    scope.make_plain();
    scope.set("activebgcolor", "1 0 0 1");
    EXPECT_EQ(scope.numbers("activebgcolor"), (std::vector<double>{1, 0, 0, 1}));
    zelk::dsp_start();
    zelk::advance(50);
    const zelk::image picture = scope.paint();
    // Red 1 must arrive as 255 in eight bits. Green must be 0 as well, which tells red from a
    // white or grey pixel.
    EXPECT_EQ(scope_test::red_at(picture, 5, 5), 255);
    EXPECT_EQ(scope_test::green_at(picture, 5, 5), 0);
}

// Both scopes add their colours with the same setup.
INSTANTIATE_TEST_SUITE_P(Classes, HostileRegistration, ::testing::Values("norv.scope~", "norv.benchscope~"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // class names with their dot and tilde cannot serve. Index 0 is the
                             // first entry of Values, and swapping the entries would swap the
                             // labels.
                             return std::string(info.index == 0 ? "scope" : "benchscope");
                         });

} // namespace
