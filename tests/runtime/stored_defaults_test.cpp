// Defaults of attributes stored by offset: the object never writes those members, so the host
// gives each its first value (theme colour, else "default", else "defaultname") once the object
// is constructed and before any setting of the box text, and leaves attributes with a getter to
// their object.
#include "tests/runtime/fixture.h"

#include <array>

namespace {

using zelk::atom_list;
using zelk::float_atom;

// Checks which first value the host puts into members it stores by offset, using a box class built
// for the purpose and a log of setter calls. Each test creates its box from text, the host calls
// new_defaults, and that routine either applies the dictionary itself or, given "quiet", leaves it
// alone. The test then reads the record's members directly and compares the log. Both setters
// append to that one log, whichever box they serve, so it has to be emptied before each creation
// whose calls are to be checked.
struct defaults_record {
    host_instance_header header;
    double themed[4];
    double given[4];
    double named[4];
    double bare[4];
    int64_t sequenced;
    int64_t own;
};

// Every value the "sequenced" and "own" setters were given, in order.
std::vector<int64_t>& sets() {
    static std::vector<int64_t> v;
    return v;
}

host_err sequenced_set(void* object, void*, int32_t count, host_atom* atoms) {
    // An empty call is refused before the record or the log is touched, so a log entry stands for
    // a value that was stored.
    if (count < 1) return 1;
    static_cast<defaults_record*>(object)->sequenced = host_atom_get_long(atoms);
    sets().push_back(host_atom_get_long(atoms));
    return 0;
}

host_err own_get(void* object, void*, int32_t* count, host_atom** atoms) {
    // A single atom supplied by the caller is reused. An array of another length is freed and
    // replaced, so it must come from the host's allocator.
    if (*count != 1 || *atoms == nullptr) {
        if (*atoms != nullptr) host_mem_free(*atoms);
        *atoms = static_cast<host_atom*>(host_mem_alloc(sizeof(host_atom)));
        *count = 1;
    }
    host_atom_set_long(*atoms, static_cast<defaults_record*>(object)->own);
    return 0;
}

host_err own_set(void* object, void*, int32_t count, host_atom* atoms) {
    if (count < 1) return 1;
    static_cast<defaults_record*>(object)->own = host_atom_get_long(atoms);
    sets().push_back(-host_atom_get_long(atoms)); // negated: tells the two setters apart
    return 0;
}

host_class* defaults_class();

// A box class, as the header asks: settings arrive in the dictionary. Its first argument "quiet"
// makes it apply none, so that the defaults have to arrive when the routine returns.
void* new_defaults(host_symbol*, int64_t argc, host_atom* argv) {
    const int16_t first = host_attr_args_offset(static_cast<int16_t>(argc), argv);
    // No member is written here, so what the tests read was left by the host: the zeros in bare
    // and own as well as the defaults.
    void* object = host_object_alloc(defaults_class());
    // The order of these checks matters: argv[0] exists only if there are arguments, and value.s
    // may be read only once the kind is known to be a symbol.
    const bool quiet = first > 0 && argv[0].kind == HOST_ATOM_SYMBOL && std::string(argv[0].value.s->name) == "quiet";
    if (void* dictionary = host_object_dictionary_arg(argc, argv); dictionary != nullptr && !quiet)
        host_attr_dictionary_process(object, dictionary);
    return object;
}

void add_color(host_class* cls, const char* name, int64_t offset) {
    // There is no getter, so the first value is the host's to give. The setter also accepts three
    // numbers and makes alpha 1.
    host_class_add_attribute(cls, host_attr_offset_array_new(name, probe::s("float64"), 4, 0, nullptr,
                                                             probe::as_method(&host_attr_set_rgba), 0, offset));
}

void add_meta(host_class* cls, const char* name, const char* meta, const char* text) {
    host_class_attr_add_meta_parse(cls, name, meta, probe::s("float64"), 0, text);
}

host_class* defaults_class() {
    // Built on the first call and kept, so new_defaults allocates from the same class that was
    // registered.
    static host_class* cls = [] {
        host_class* c = host_class_new("zelktest.defaults", &new_defaults, nullptr, sizeof(defaults_record), nullptr,
                                       HOST_ARG_VARARGS);
        host_class_box_init(c, 0);
        add_color(c, "themed", offsetof(defaults_record, themed));
        add_meta(c, "themed", "default", "0.5 0.5 0.5 1");
        // All the candidate values differ (0.5 here above, 0.25 in this one), so the stored colour
        // shows which source won.
        add_meta(c, "themed", "defaultname", "0.25 0.25 0.25 1");
        host_class_register_default_color(c, probe::s("themed"), host_theme_default_color_symbol(39));
        add_color(c, "given", offsetof(defaults_record, given));
        add_meta(c, "given", "default", "0.25 0.5 0.75 1");
        add_meta(c, "given", "defaultname", "1 1 1 1");
        add_color(c, "named", offsetof(defaults_record, named));
        add_meta(c, "named", "defaultname", "0.125 0.25 0.5 0.75");
        add_color(c, "bare", offsetof(defaults_record, bare));
        host_class_add_attribute(
            c, host_attr_offset_new("sequenced", probe::s("long"), 0, nullptr, probe::as_method(&sequenced_set),
                                    offsetof(defaults_record, sequenced)));
        host_class_attr_add_meta_parse(c, "sequenced", "default", probe::s("long"), 0, "7");
        // The default "5" is registered below although a getter is present: the test expects own
        // to stay 0 and no -5 in the log.
        host_class_add_attribute(c, host_attr_offset_new("own", probe::s("long"), 0, probe::as_method(&own_get),
                                                         probe::as_method(&own_set), 0));
        host_class_attr_add_meta_parse(c, "own", "default", probe::s("long"), 0, "5");
        host_class_register(probe::s("box"), c);
        return c;
    }();
    return cls;
}

// Built-in arrays would decay and be compared by address; std::array compares the four numbers.
std::array<double, 4> rgba(const double (&c)[4]) { return {c[0], c[1], c[2], c[3]}; }

class StoredDefaults : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        defaults_class();
        sets().clear();
        host_color active{};
        // The expected colour is read from the active theme, through the same symbol the class
        // registers, so no theme's numbers are fixed here.
        ASSERT_EQ(host_object_theme_color_get(nullptr, host_theme_default_color_symbol(39), &active), 0);
        theme_ = {active.red, active.green, active.blue, active.alpha};
    }
    std::array<double, 4> theme_{};
};

struct creation_case {
    const char* name;
    const char* arguments; // after the class name
};

TEST_F(StoredDefaults, EachMemberTakesTheFirstDefaultItHas) {
    for (const creation_case& c : {creation_case{"settings through the dictionary", ""},
                                   creation_case{"a routine that applies no settings", "quiet"}}) {
        SCOPED_TRACE(c.name);
        sets().clear();
        auto* r = static_cast<defaults_record*>(make(std::string("zelktest.defaults ") + c.arguments));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rgba(r->themed), theme_) << "the theme colour before \"default\"";
        EXPECT_EQ(rgba(r->given), (std::array<double, 4>{0.25, 0.5, 0.75, 1})) << "\"default\" before \"defaultname\"";
        EXPECT_EQ(rgba(r->named), (std::array<double, 4>{0.125, 0.25, 0.5, 0.75}));
        EXPECT_EQ(rgba(r->bare), (std::array<double, 4>{})) << "no default: transparent black";
        EXPECT_EQ(r->sequenced, 7);
        EXPECT_EQ(r->own, 0) << "an attribute with a getter is its object's";
        // A default applied twice would give {7, 7}, and one applied to own would add -5.
        EXPECT_EQ(sets(), (std::vector<int64_t>{7})) << "once, through the setter";
    }
}

TEST_F(StoredDefaults, BoxTextSettingsComeAfterTheDefaults) {
    auto* r = static_cast<defaults_record*>(make("zelktest.defaults @sequenced 9 @named 1 0 0 @own 3"));
    ASSERT_NE(r, nullptr);
    // Three numbers were typed, so the fourth, alpha, comes out as 1.
    EXPECT_EQ(rgba(r->named), (std::array<double, 4>{1, 0, 0, 1}));
    EXPECT_EQ(rgba(r->given), (std::array<double, 4>{0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(r->sequenced, 9);
    EXPECT_EQ(r->own, 3);
    EXPECT_EQ(sets(), (std::vector<int64_t>{7, 9, -3})) << "the default first, then the settings in their order";
}

} // namespace
