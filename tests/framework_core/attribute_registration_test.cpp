// Attribute registration: the host attributes and meta-attributes a class gets, in the order
// the host recorded them.
#include "framework/attribute.h"
#include "framework/attribute_registration.h"
#include "framework/object.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// Checks what a class definition records with the host: attribute types, flags, meta-attributes
// and added methods. The fixture defines registered_box once for the suite and keeps the host's
// description of it in the static info, which the tests read through find and meta_of. The order
// of the meta-attributes is part of the result, so several tests compare whole lists. The last
// test does without the fixture and describes a class that has no box.
enum class smooth_mode : int32_t { none, fast, slow };

// The attribute kinds of a class with a box.
struct registered_box : object<registered_box>, test_box {
    // The member initialisers below run before this body, so each attribute already exists when
    // its fields are changed here. Visibility 1 still registers the attribute but marks it
    // invisible, while 2 keeps it out of the host's list.
    explicit registered_box(const atoms& = {}) : test_box{this} {
        hidden.visibility = 1;
        unlisted.visibility = 2;
        locked.readonly = true;
        sorted.category = symbol{"Behavior"};
        sorted.order = 3;
        themed.theme_color = symbol{"control_fg"};
    }
    attribute<bool> active{this, "active", true, "Active", "On or off"};
    attribute<int32_t, thread_policy::main_thread_only, limit::clamp> divisions{
        this, "divisions", 4, "Divisions", "Grid divisions", atoms{1, 100}};
    attribute<smooth_mode> smooth{this, "smooth", smooth_mode::fast, {"none", "fast", "slow"}, "Smooth", "Smoothing"};
    attribute<std::vector<double>> range{this, "range", {-1.0, 1.0}, "Range", "Amplitude range"};
    attribute<double> hidden{this, "hidden", 1.0, "Hidden", "Not in the inspector"};
    attribute<double> unlisted{this, "unlisted", 1.0, "Unlisted", "Not registered"};
    attribute<double> locked{this, "locked", 1.0, "Locked", "Read only"};
    attribute<double> sorted{this, "sorted", 1.0, "Sorted", "Has a category"};
    attribute<double> themed{this, "themed", 1.0, "Themed", "Theme default"};
    attribute<double> bgcolor{this, "bgcolor", 1.0, "Background", "A standard box attribute"};
};

struct valued : object<valued> {
    explicit valued(const atoms& = {}) {}
    attribute<double> value{this, "value", 0.0, "Value", "The object's value"};
};

class AttributeRegistration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        info = zelk::describe_class(hand_class<registered_box>::define("framework_core.registered_box"));
    }

    // The result points into the shared info and must not be freed. Null means the host has no
    // such attribute, which is the expected answer for "unlisted".
    static const zelk::attribute_info* find(const std::string& name) {
        for (const auto& a : info.attributes)
            if (a.name == name) return &a;
        return nullptr;
    }

    // "name=value" for every meta-attribute, in the order recorded.
    static std::vector<std::string> meta_of(const std::string& name) {
        // An unknown name gives an empty list and no failure of its own.
        std::vector<std::string> out;
        if (const auto* a = find(name))
            for (const auto& m : a->meta) out.push_back(m.name + "=" + zelk::atoms_to_string(m.value));
        return out;
    }

    static inline zelk::class_info info;
};

TEST_F(AttributeRegistration, BoolGetsOnoff) {
    const auto* a = find("active");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, "long");
    EXPECT_EQ(a->flags, 0);
    // The default true is written as 1. The style comes from the value type alone, as the
    // declaration names none.
    EXPECT_EQ(meta_of("active"),
              (std::vector<std::string>{"label=Active", "style=onoff", "default=1", "order=0", "save=1"}));
}

TEST_F(AttributeRegistration, ClampedIntegerSendsNoRange) {
    // Comparing the whole list shows that the bounds 1 and 100 are not passed on in any entry.
    EXPECT_EQ(meta_of("divisions"), (std::vector<std::string>{"label=Divisions", "default=4", "order=0", "save=1"}));
}

TEST_F(AttributeRegistration, EnumerationGetsEnumindexAndItsNames) {
    const std::vector<std::string> meta = meta_of("smooth");
    // The size is asserted first because the lines below index up to 5.
    ASSERT_EQ(meta.size(), 6u);
    EXPECT_EQ(meta[0], "label=Smooth");
    EXPECT_EQ(meta[1], "style=enumindex");
    // The default is recorded as an index: fast is second in the list of names, so it becomes 1.
    EXPECT_EQ(meta[2], "default=1");
    EXPECT_EQ(meta[3], "order=0");
    EXPECT_EQ(meta[4], "enumvals=none fast slow");
    EXPECT_EQ(meta[5], "save=1");
}

TEST_F(AttributeRegistration, SequenceIsAnArrayAttribute) {
    const auto* a = find("range");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, "float64");
    EXPECT_EQ(a->max_count, 65535);
    // Entry 0 is the label and entry 1 the default. Both sides use atoms_to_string, so the test
    // does not depend on how floats are printed.
    EXPECT_EQ(meta_of("range")[1], "default=" + zelk::atoms_to_string({zelk::float_atom(-1), zelk::float_atom(1)}));
}

TEST_F(AttributeRegistration, VisibilityAndReadonlyFlags) {
    const auto* hidden = find("hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->flags, 0x200);
    ASSERT_FALSE(hidden->meta.empty());
    EXPECT_EQ(meta_of("hidden").front(), "invisible=1");
    EXPECT_EQ(find("unlisted"), nullptr);
    const auto* locked = find("locked");
    ASSERT_NE(locked, nullptr);
    // Readonly gives 0x202, which is the 0x200 seen on the hidden attribute plus 0x2. An ordinary
    // attribute such as "active" has 0.
    EXPECT_EQ(locked->flags, 0x202);
}

TEST_F(AttributeRegistration, CategoryAndOrder) {
    // The category goes between the default and the order, and the order of 3 replaces the usual
    // 0.
    EXPECT_EQ(meta_of("sorted"),
              (std::vector<std::string>{"label=Sorted", "default=" + zelk::atoms_to_string({zelk::float_atom(1)}),
                                        "category=Behavior", "order=3", "save=1"}));
}

TEST_F(AttributeRegistration, ThemeColourDefault) {
    host_color c{};
    ASSERT_EQ(host_object_theme_color_get(nullptr, symbol{"control_fg"}, &c), 0);
    char expected[128];
    // The expected colour goes through %f with six decimals and is then parsed again, so a
    // component of 1/3 is expected as 0.333333 and not at full double precision.
    std::snprintf(expected, sizeof expected, "%f %f %f %f", c.red, c.green, c.blue, c.alpha);
    const auto* a = find("themed");
    ASSERT_NE(a, nullptr);
    const auto* meta = a->find_meta("defaultname");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->type, "float64");
    EXPECT_EQ(zelk::atoms_to_string(meta->value), zelk::atoms_to_string(zelk::parse_atoms(expected)));
    // A theme colour takes the place of the ordinary default, so the 1.0 in the declaration is not
    // recorded under "default".
    EXPECT_EQ(a->find_meta("default"), nullptr);
    EXPECT_NE(std::find(info.default_colors.begin(), info.default_colors.end(), "themed=control_fg"),
              info.default_colors.end());
}

TEST_F(AttributeRegistration, StandardBoxAttributesGetTheHostsStyle) {
    const auto* a = find("bgcolor");
    ASSERT_NE(a, nullptr);
    const auto* style = a->find_meta("style");
    ASSERT_NE(style, nullptr);
    // The declaration of bgcolor asks for no style. Its name is enough to bring "rgba".
    EXPECT_EQ(zelk::atoms_to_string(style->value), "rgba");
    EXPECT_EQ(find("active")->find_meta("category"), nullptr);
}

TEST_F(AttributeRegistration, AttributesInTheHostsOrderOfTheTable) {
    // The expected order is read from an instance's own attribute table and not from the order of
    // declaration, so the test follows whatever order that table keeps.
    prototype<registered_box> p;
    std::vector<std::string> expected;
    for (const auto& [key, attribute] : p->attributes())
        if (attribute->visibility != 2) expected.push_back(key);
    std::vector<std::string> got; // the box's own attributes ("patching_rect", ...) come first
    for (const auto& a : info.attributes)
        if (p->find_attribute(a.name) != nullptr) got.push_back(a.name);
    EXPECT_EQ(got, expected);
}

TEST(AttributeRegistrationNoBox, NoSaveAndValueBringsPresets) {
    const zelk::class_info info = zelk::describe_class(hand_class<valued>::define("framework_core.valued"));
    ASSERT_EQ(info.attributes.size(), 1u);
    // In the boxed class even plain attributes carry save=1; without a box the entry must be
    // missing.
    for (const auto& m : info.attributes[0].meta) EXPECT_NE(m.name, "save");
    // The class declares none of these three methods itself. They come with having an attribute
    // named "value".
    const std::pair<const char*, int32_t> expected[] = {
        {"getvalueof", HOST_ARG_PRIVATE}, {"setvalueof", HOST_ARG_PRIVATE}, {"preset", HOST_ARG_NONE}};
    for (const auto& [name, type] : expected) {
        // A plain copy: clang 14 cannot capture a structured binding.
        const char* const wanted = name;
        const auto it = std::find_if(info.methods.begin(), info.methods.end(),
                                     [wanted](const zelk::method_info& m) { return m.name == wanted; });
        ASSERT_NE(it, info.methods.end()) << name;
        EXPECT_EQ(it->arg_type, type) << name;
    }
}

} // namespace
} // namespace framework_core_test
