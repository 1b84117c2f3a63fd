// Attributes: the host's accessors, custom accessors, flags, notifications, meta-attributes and
// the theme.
#include "tests/runtime/fixture.h"

#include <cmath>

namespace {

using zelk::atom_list;
using zelk::float_atom;
using zelk::long_atom;
using zelk::symbol_atom;

// Sets and reads attributes through zelk's calls and through the host's C routines, then checks
// what comes of it: the value read back, the console's errors and the notifications the probe
// recorded. Each test starts with a new zelktest.probe object, and the console and the record are
// cleared after it is made, so that what its creation left there does not count. Tests of how a
// class is declared build a class of their own over the layout of probe::record and read it back
// through an instance or describe_class.
class Attributes : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        o = make("zelktest.probe");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // object without a check.
        ASSERT_NE(o, nullptr);
        zelk::console_clear();
        probe::reset();
    }
    std::string value(const std::string& name) {
        auto v = zelk::attr_get(o, name);
        return v ? zelk::atoms_to_string(*v) : "<none>";
    }
    void* o = nullptr;
};

TEST_F(Attributes, TheHostsAccessorsReadAndWriteTheInstance) {
    struct row {
        const char* name;
        atom_list set;
        const char* reads;
    };
    // The rows run in order on one object. A float written to a long loses its fraction (2.9 reads
    // 2), a long written to a float reads back with a point (3 reads "3."), and the probe's own
    // setter for custom doubles its value (4 reads 8).
    const row rows[] = {
        {"number", {long_atom(7)}, "7"},
        {"number", {float_atom(2.9)}, "2"},
        {"real", {long_atom(3)}, "3."},
        {"real", {float_atom(-0.5)}, "-0.5"},
        {"word", {symbol_atom("two words")}, "\"two words\""},
        {"values", {float_atom(1), float_atom(2), float_atom(3)}, "1. 2. 3."},
        {"values", {float_atom(4)}, "4."},                                           // the count follows the values
        {"color", {float_atom(0.5), float_atom(2), float_atom(-1)}, "0.5 1. 0. 1."}, // clamped, alpha 1
        {"color", {float_atom(0.1), float_atom(0.2), float_atom(0.3), float_atom(0.4)}, "0.1 0.2 0.3 0.4"},
        {"wait", {long_atom(250), symbol_atom("ms")}, "250 ms"},
        {"wait", {symbol_atom("4n")}, "4n"},
        {"custom", {long_atom(4)}, "8"},
    };
    for (const row& r : rows) {
        EXPECT_TRUE(zelk::attr_set(o, r.name, r.set)) << r.name;
        EXPECT_EQ(value(r.name), r.reads) << r.name;
    }
    // These look at the instance's memory, not through a getter, and hold what the last row of
    // each name left: 2 from 2.9, and one value from {4}.
    EXPECT_EQ(probe::as_record(o)->number, 2);
    EXPECT_EQ(probe::as_record(o)->values_count, 1);
    // Clamping a colour and cutting a fraction are silent: they are not errors.
    EXPECT_EQ(probe::console_error_count(), 0u);
}

TEST_F(Attributes, BadValuesAreRefusedAndChangeNothing) {
    // Known values go in first, so that the reads after the loop can tell a refused set from one
    // that wrote something. The reset then drops the notifications of these two sets.
    zelk::attr_set(o, "number", {long_atom(5)});
    zelk::attr_set(o, "word", {symbol_atom("kept")});
    probe::reset();
    struct row {
        const char* name;
        atom_list set;
        const char* error;
    };
    // Each error is a fragment looked for in the console, not the whole message.
    const row rows[] = {
        {"number", {symbol_atom("five")}, "expects numbers"},
        {"number", {}, "needs a value"},
        {"word", {long_atom(1)}, "expects a symbol"},
        {"color", {float_atom(1), float_atom(1)}, "a colour needs"},
        {"wait", {symbol_atom("soon")}, "is not a time"},
        {"picky", {long_atom(-1)}, "could not set"},
        {"locked", {long_atom(1)}, "cannot be set"},
        {"nosuch", {long_atom(1)}, "no attribute \"nosuch\""},
    };
    for (const row& r : rows) {
        // Cleared for each row, so an error found here cannot be left over from the row before.
        zelk::console_clear();
        EXPECT_FALSE(zelk::attr_set(o, r.name, r.set)) << r.name;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.name;
    }
    EXPECT_EQ(value("number"), "5");
    EXPECT_EQ(value("word"), "kept");
    // A refused set must not tell anyone that the attribute was modified.
    EXPECT_TRUE(probe::saw().notifications.empty());
    EXPECT_FALSE(zelk::attr_get(o, "nosuch").has_value());
    EXPECT_FALSE(zelk::attr_set(nullptr, "number", {long_atom(1)}));
}

TEST_F(Attributes, UsersCannotSetWhatOnlyTheHostMay) {
    // The same attribute takes a set from code and refuses one that comes as a message, as a
    // user's would. The 3 read below shows that the refused 4 did not get through.
    EXPECT_TRUE(zelk::attr_set(o, "hidden", {long_atom(3)}));
    EXPECT_FALSE(zelk::send_message(o, "hidden", {long_atom(4)}));
    EXPECT_FALSE(zelk::send_message(o, "locked", {long_atom(4)}));
    EXPECT_EQ(value("hidden"), "3");
    EXPECT_EQ(value("locked"), "0");
}

TEST_F(Attributes, EverySetThroughTheHostNotifiesAttrModified) {
    // The notifications below must carry this very attribute object as their data, so it is
    // fetched from the class of the object under test.
    host_class* cls = probe::nobox_class();
    void* number = host_class_attr_get(cls, probe::s("number"));
    ASSERT_NE(number, nullptr);
    // A method found by name comes back untyped; the cast has to match its real signature, as
    // calling through a wrong one is undefined.
    auto getname = reinterpret_cast<host_symbol* (*)(void*)>(host_object_get_method(number, probe::s("getname")));
    ASSERT_NE(getname, nullptr);
    EXPECT_STREQ(getname(number)->name, "number");

    struct row {
        const char* path;
        void* (*set)(void* o);
    };
    // Every path writes a different number, 1 to 4, so the value read at the end shows that the
    // last path reached the instance. The lambdas capture nothing, which lets them convert to
    // plain function pointers; their o is the parameter, not the fixture's member.
    const row rows[] = {
        {"attr_set",
         [](void* o) {
             zelk::attr_set(o, "number", {long_atom(1)});
             return o;
         }},
        {"send_message",
         [](void* o) {
             zelk::send_message(o, "number", {long_atom(2)});
             return o;
         }},
        {"host_object_attr_set_values",
         [](void* o) {
             host_atom a = long_atom(3);
             host_object_attr_set_values(o, probe::s("number"), 1, &a);
             return o;
         }},
        {"host_attr_args_process",
         [](void* o) {
             // The text parses into two atoms, the name with its @ and then the value.
             atom_list args = zelk::parse_atoms("@number 4");
             host_attr_args_process(o, static_cast<int16_t>(args.size()), args.data());
             return o;
         }},
    };
    host_symbol* sender_name = nullptr;
    for (const row& r : rows) {
        probe::reset();
        r.set(o);
        // Exactly one notification per set: none means a silent path, two a path that tells twice.
        // It must be an assertion, since the first entry is read next.
        ASSERT_EQ(probe::saw().notifications.size(), 1u) << r.path;
        const probe::notification& n = probe::saw().notifications[0];
        EXPECT_EQ(n.receiver, o) << r.path;
        EXPECT_STREQ(n.message->name, "attr_modified") << r.path;
        EXPECT_EQ(n.sender, o) << r.path;
        EXPECT_EQ(n.data, number) << r.path;
        ASSERT_NE(n.sender_name, nullptr);
        EXPECT_STRNE(n.sender_name->name, "") << r.path;
        // The first path has nothing to compare with; each later one must give the same symbol
        // pointer as the path before it.
        if (sender_name != nullptr) {
            EXPECT_EQ(n.sender_name, sender_name) << r.path; // the same registered name
        }
        sender_name = n.sender_name;
    }
    EXPECT_EQ(value("number"), "4");
}

TEST_F(Attributes, CreationSettingsNotifyTooInBoxClassesThroughTheDictionary) {
    void* b = make("zelktest.boxprobe @number 9");
    ASSERT_NE(b, nullptr);
    void* number = host_class_attr_get(probe::box_class(), probe::s("number"));
    bool seen = false;
    // Creation may send other notifications as well, so this looks for one that matches instead of
    // counting them.
    for (const auto& n : probe::saw().notifications)
        seen = seen || (n.receiver == b && n.sender == b && n.data == number);
    EXPECT_TRUE(seen);
}

TEST_F(Attributes, ValuesComeBackInTheCallersArrayWhenItFits) {
    zelk::attr_set(o, "values", {float_atom(1), float_atom(2)});
    // A count of 0 with a null array asks the host to allocate; the array then belongs to the
    // caller.
    int32_t count = 0;
    host_atom* atoms = nullptr;
    ASSERT_EQ(host_object_attr_get_values(o, probe::s("values"), &count, &atoms), 0);
    ASSERT_EQ(count, 2);
    host_atom* mine = atoms;
    zelk::attr_set(o, "values", {float_atom(5), float_atom(6)});
    // count and atoms go in as well as out: there is room for two atoms and two are to be read, so
    // the host must fill the same array and return the same pointer.
    ASSERT_EQ(host_object_attr_get_values(o, probe::s("values"), &count, &atoms), 0);
    EXPECT_EQ(atoms, mine);
    EXPECT_EQ(host_atom_get_float(&atoms[1]), 6.0);
    zelk::attr_set(o, "values", {float_atom(7)});
    ASSERT_EQ(host_object_attr_get_values(o, probe::s("values"), &count, &atoms), 0);
    // One value in an array with room for two: the count tells how many were read, not how many
    // would fit.
    EXPECT_EQ(count, 1);
    host_mem_free(atoms);
    // Reading a missing attribute as a long gives 0, which alone cannot be told from a stored 0.
    EXPECT_EQ(host_object_attr_get_long(o, probe::s("nosuch")), 0);
}

TEST_F(Attributes, SetmethodInstallsAnAccessorAndNullRestoresTheHosts) {
    // The class has no constructor and is not registered here, so its instance comes straight from
    // host_object_alloc.
    host_class* cls = host_class_new("zelktest.setmethod", nullptr, nullptr, sizeof(probe::record), nullptr, 8);
    host_class_add_attribute(
        cls, host_attr_offset_new("custom", probe::s("long"), 0, nullptr, nullptr, offsetof(probe::record, custom)));
    void* attr = host_class_attr_get(cls, probe::s("custom"));
    auto setmethod = reinterpret_cast<host_err (*)(void*, host_symbol*, host_method)>(
        host_object_get_method(attr, probe::s("setmethod")));
    auto gettype = reinterpret_cast<host_symbol* (*)(void*)>(host_object_get_method(attr, probe::s("gettype")));
    ASSERT_NE(setmethod, nullptr);
    ASSERT_NE(gettype, nullptr);
    EXPECT_STREQ(gettype(attr)->name, "long");
    void* x = host_object_alloc(cls);
    // With the probe's setter installed, 5 is stored as 10. After the null below, the same set
    // stores a plain 5.
    EXPECT_EQ(setmethod(attr, probe::s("set"), probe::as_method(&probe::custom_set)), 0);
    zelk::attr_set(x, "custom", {long_atom(5)});
    EXPECT_EQ(probe::as_record(x)->custom, 10);
    EXPECT_EQ(setmethod(attr, probe::s("set"), nullptr), 0);
    zelk::attr_set(x, "custom", {long_atom(5)});
    EXPECT_EQ(probe::as_record(x)->custom, 5);
    // The accessor's name must be a known one; "sideways" is refused even with a null method.
    EXPECT_NE(setmethod(attr, probe::s("sideways"), nullptr), 0);
    host_object_free(x);
}

TEST_F(Attributes, StorageOutsideTheObjectIsNeverTouched) {
    host_class* cls = host_class_new("zelktest.bounds", nullptr, nullptr, sizeof(probe::record), nullptr, 8);
    // The offset is the size of the record, so the value would begin at the first byte after it.
    host_class_add_attribute(
        cls, host_attr_offset_new("past", probe::s("float64"), 0, nullptr, nullptr, sizeof(probe::record)));
    // Offset 0 is the object's header, where a write could destroy the class pointer that the host
    // finds everything by.
    host_class_add_attribute(cls, host_attr_offset_new("header", probe::s("long"), 0, nullptr, nullptr, 0));
    host_class_add_attribute(
        cls, host_attr_offset_new("odd", probe::s("rect"), 0, nullptr, nullptr, offsetof(probe::record, number)));
    void* x = host_object_alloc(cls);
    // Declaring these attributes is allowed to pass; it is each set and get that must refuse.
    for (const char* name : {"past", "header", "odd"}) {
        EXPECT_FALSE(zelk::attr_set(x, name, {long_atom(1)})) << name;
        EXPECT_FALSE(zelk::attr_get(x, name).has_value()) << name;
    }
    // The class pointer is still whole, so the refused set of header wrote nothing over it.
    EXPECT_EQ(static_cast<host_object*>(x)->cls, cls);
    host_object_free(x);
}

TEST_F(Attributes, MetaAttributesKeepTheirOrderAndType) {
    host_class* cls = host_class_new("zelktest.meta", nullptr, nullptr, sizeof(probe::record), nullptr, 8);
    host_class_add_attribute(cls, host_attr_offset_new("level", probe::s("float64"), HOST_ATTR_SET_OPAQUE_USER, nullptr,
                                                       nullptr, offsetof(probe::record, real)));
    host_class_add_attribute(
        cls, host_attr_offset_new("mode", probe::s("long"), 0, nullptr, nullptr, offsetof(probe::record, number)));
    host_atom category = symbol_atom("Scope");
    EXPECT_EQ(host_class_attr_add_meta_format(cls, "level", "label", probe::s("symbol"), 0, "s",
                                              host_symbol_intern_translated("Level")),
              0);
    // The first default, 1, takes second place after label. Setting default again further down
    // replaces the value by 0.25 but must keep that place.
    EXPECT_EQ(host_class_attr_add_meta_parse(cls, "level", "default", probe::s("float64"), 0, "1"), 0);
    EXPECT_EQ(host_class_attr_add_meta_atoms(cls, "level", "category", probe::s("symbol"), 0, 1, &category), 0);
    // The value's type is spelled out because a variable argument list does not convert it: a bare
    // 3 would go as an int.
    EXPECT_EQ(host_class_attr_add_meta_format(cls, "level", "order", probe::s("long"), 0, "l", int64_t{3}), 0);
    EXPECT_EQ(host_class_attr_add_meta_parse(cls, "level", "default", probe::s("float64"), 0, "0.25"), 0); // in place
    // The quotes keep "horizontal and vertical" together as one atom, and the space at the end
    // must not add a fourth.
    EXPECT_EQ(host_class_attr_add_meta_parse(cls, "mode", "enumvals", probe::s("atom"), 0,
                                             "\"off\" \"on\" \"horizontal and vertical\" "),
              0);
    // Three refusals: an attribute the class does not have, a quote left open, and a format letter
    // that is not known.
    EXPECT_NE(host_class_attr_add_meta_parse(cls, "absent", "label", probe::s("symbol"), 0, "x"), 0);
    EXPECT_NE(host_class_attr_add_meta_parse(cls, "mode", "label", probe::s("symbol"), 0, "\"open"), 0);
    EXPECT_NE(host_class_attr_add_meta_format(cls, "mode", "label", probe::s("symbol"), 0, "q", 1), 0);

    zelk::class_info info = zelk::describe_class(cls);
    ASSERT_EQ(info.attributes.size(), 2u);
    const zelk::attribute_info& level = info.attributes[0];
    EXPECT_EQ(level.name, "level");
    EXPECT_EQ(level.type, "float64");
    EXPECT_EQ(level.flags, HOST_ATTR_SET_OPAQUE_USER);
    std::vector<std::string> order;
    // Names are gathered in the order they are stored, so the comparison checks the order as well
    // as the set.
    for (const auto& m : level.meta) order.push_back(m.name);
    EXPECT_EQ(order, (std::vector<std::string>{"label", "default", "category", "order"}));
    ASSERT_NE(level.find_meta("default"), nullptr);
    EXPECT_EQ(level.find_meta("default")->type, "float64");
    EXPECT_EQ(zelk::atoms_to_string(level.find_meta("default")->value), "0.25");
    // The order stays a long all the way through and does not become a float.
    EXPECT_EQ(level.find_meta("order")->value[0].kind, HOST_ATOM_LONG);
    EXPECT_EQ(zelk::atoms_to_string(level.find_meta("label")->value), "Level");
    EXPECT_EQ(level.find_meta("missing"), nullptr);
    const auto* enumvals = info.attributes[1].find_meta("enumvals");
    ASSERT_NE(enumvals, nullptr);
    EXPECT_EQ(enumvals->value.size(), 3u);
    EXPECT_STREQ(host_atom_get_symbol(&enumvals->value[2])->name, "horizontal and vertical");
}

TEST_F(Attributes, StandardStylesAndThemeDefaults) {
    host_class* cls = host_class_new("zelktest.styles", nullptr, nullptr, sizeof(probe::record), nullptr, 8);
    host_class_add_attribute(cls, host_attr_offset_array_new("bgcolor", probe::s("float64"), 4, 0, nullptr, nullptr, 0,
                                                             offsetof(probe::record, color)));
    host_class_add_attribute(
        cls, host_attr_offset_new("fontname", probe::s("symbol"), 0, nullptr, nullptr, offsetof(probe::record, word)));
    EXPECT_EQ(host_class_attr_set_style(cls, "bgcolor"), 0);
    EXPECT_EQ(host_class_attr_set_style(cls, "fontname"), 0);
    // This class has no attribute called interval, so there is nothing to give a style to.
    EXPECT_NE(host_class_attr_set_style(cls, "interval"), 0);
    EXPECT_EQ(host_class_register_default_color(cls, probe::s("bgcolor"), host_theme_default_color_symbol(37)), 0);
    // A role the theme does not know is refused, and so is an attribute the class does not have.
    EXPECT_NE(host_class_register_default_color(cls, probe::s("bgcolor"), probe::s("no_such_role")), 0);
    EXPECT_NE(host_class_register_default_color(cls, probe::s("absent"), host_theme_default_color_symbol(37)), 0);
    zelk::class_info info = zelk::describe_class(cls);
    // Setting the style also files the colour attribute under a category, though the test gave it
    // none.
    EXPECT_EQ(zelk::atoms_to_string(info.attributes[0].find_meta("style")->value), "rgba");
    EXPECT_EQ(zelk::atoms_to_string(info.attributes[0].find_meta("category")->value), "Color");
    EXPECT_EQ(zelk::atoms_to_string(info.attributes[1].find_meta("style")->value), "font");
    // One entry only: the refused calls added nothing, and the unknown role did not replace the
    // first.
    EXPECT_EQ(info.default_colors, (std::vector<std::string>{"bgcolor=lcd_bg"}));
}

// The Rec. 709 weights add up to 1, so black gives 0, white 1 and pure green 0.7152. The
// components are used as they are, with no gamma undone, which is enough to put colours in order.
double luminance(const host_color& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

TEST_F(Attributes, TheThemeIsADarkScopeTheme) {
    // Large enough to be indexed by the theme's own numbers up to 41. Only the four slots of the
    // loop are filled, so no other may be read.
    host_color colors[42];
    for (int index : {37, 38, 39, 41}) {
        host_symbol* role = host_theme_default_color_symbol(index);
        ASSERT_STRNE(role->name, "") << index;
        ASSERT_EQ(host_object_theme_color_get(nullptr, role, &colors[index]), 0) << index;
        // A role can be had as a colour or as text; both must give exactly the same red, so the
        // text may not be rounded.
        atom_list parsed = zelk::parse_atoms(host_theme_default_color_text(index));
        ASSERT_EQ(parsed.size(), 4u) << index;
        EXPECT_EQ(host_atom_get_float(&parsed[0]), colors[index].red) << index;
        EXPECT_EQ(colors[index].alpha, 1.0);
    }
    // Together these lines fix one order from dark to bright: 37, 38, 41, 39.
    EXPECT_LT(luminance(colors[37]), 0.15);                  // a dark background
    EXPECT_LT(luminance(colors[37]), luminance(colors[38])); // a grid just above it
    EXPECT_LT(luminance(colors[38]), luminance(colors[41]));
    EXPECT_LT(luminance(colors[41]), luminance(colors[39])); // the inactive trace dimmer than the active
    // An index outside the theme gives an empty string or a symbol with an empty name, not null,
    // so the name can be read without a check.
    EXPECT_STREQ(host_theme_default_color_text(999), "");
    EXPECT_STREQ(host_theme_default_color_symbol(-1)->name, "");
    host_color c;
    EXPECT_NE(host_object_theme_color_get(nullptr, probe::s("no_such_role"), &c), 0);
}

TEST_F(Attributes, NewInstancesTakeTheDefaultsOfHostStoredAttributes) {
    // The colour expected comes from the theme itself, so a change of theme does not break this
    // test.
    host_color active;
    host_object_theme_color_get(nullptr, host_theme_default_color_symbol(39), &active);
    auto color = zelk::attr_get(o, "color");
    ASSERT_TRUE(color.has_value());
    // Both sides go through the same formatting, so the comparison is of the four components as
    // text.
    EXPECT_EQ(zelk::atoms_to_string(*color),
              zelk::atoms_to_string({float_atom(active.red), float_atom(active.green), float_atom(active.blue),
                                     float_atom(active.alpha)}));
    // A colour given at creation wins over the default, and the alpha left out becomes 1.
    void* set_on_creation = make("zelktest.probe @color 0 0 1");
    EXPECT_EQ(zelk::atoms_to_string(*zelk::attr_get(set_on_creation, "color")), "0. 0. 1. 1.");
    // The same holds for a box class.
    void* box = make("zelktest.boxprobe @color 1 0 0");
    EXPECT_EQ(zelk::atoms_to_string(*zelk::attr_get(box, "color")), "1. 0. 0. 1.");
}

} // namespace
