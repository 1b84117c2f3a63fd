// Presets and saved state: the "value" routines, the preset record and its limit, and the
// state-saving messages, on a class registered with the reference host.
#include "framework/attribute.h"
#include "framework/class_registration.h"
#include "framework/message.h"
#include "framework/object.h"
#include "framework/predefined_symbols.h"
#include "framework/preset.h"
#include "tests/framework_files/prototype.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quaddle::mirt;

// A class with a "value" and both state-saving messages; it counts how often "value" is read.
class preset_probe : public object<preset_probe> {
public:
    int32_t skip_reference_page = 1;

    // The getter is installed in the constructor body, when value and reads have both been
    // initialised. It counts the read first, then turns the doubles into atoms one by one, so an
    // empty value gives an empty list but still counts.
    preset_probe() {
        value.getter = [this] {
            ++reads;
            atoms current;
            for (double d : value.get_value()) current.push_back(atom{d});
            return current;
        };
    }

    // The empty default matters: the test for a header without values relies on a fresh object
    // holding nothing.
    attribute<std::vector<double>> value{this, "value", {}, "Value", "What a preset stores"};
    // The lambda names a member declared further down. That works because it only captures this
    // here and touches savestate_args when the message is called.
    message<> savestate{this, "savestate", [this](const atoms& args, int) {
                            savestate_args = args;
                            return atoms{};
                        }};
    message<> fileusage{this, "fileusage", [this](const atoms& args, int) {
                            fileusage_args = args;
                            return atoms{};
                        }};

    // Tests should compare this with an earlier reading rather than with a fixed number, since
    // other steps may also read the attribute.
    int reads = 0;
    atoms savestate_args;
    atoms fileusage_args;
};

// The same services without a "value".
class plain_probe : public object<plain_probe> {
public:
    int32_t skip_reference_page = 1;
    attribute<double> level{this, "level", 0.0, "Level", "Not a value"};
};

// Joins name and argument type code into one string, such as "preset/0", so a single matcher
// checks both.
std::vector<std::string> method_names(host_class* cls) {
    std::vector<std::string> names;
    for (const zelk::method_info& m : zelk::describe_class(cls).methods)
        names.push_back(m.name + "/" + std::to_string(m.arg_type));
    return names;
}

// Gives 0, 0.5, 1.0 and so on. Multiples of one half are exact in binary floating point, so the
// tests can compare with plain equality.
zelk::atom_list floats(int n) {
    zelk::atom_list list;
    for (int i = 0; i < n; ++i) list.push_back(zelk::float_atom(0.5 * i));
    return list;
}

class PresetTest : public testing::Test {
protected:
    // The class is registered once for the suite. No result is checked here; SetUp tests
    // class_handle before each test instead.
    static void SetUpTestSuite() {
        testing::internal::CaptureStderr(); // the driver's notes about the absent library
        wrap_class<preset_probe>("preset_probe", "/virtual/preset_probe.cpp", nullptr, nullptr);
        testing::internal::GetCapturedStderr();
    }

    // A fatal failure here makes googletest skip the test body, so the tests may use object_ and
    // probe_ without checking them again.
    void SetUp() override {
        ASSERT_NE(class_handle.load(), nullptr);
        object_ = zelk::create_object("preset_probe");
        ASSERT_NE(object_, nullptr);
        probe_ = dynamic_cast<preset_probe*>(object_base::from_host(object_));
        ASSERT_NE(probe_, nullptr);
        // Comes last so that anything posted while the object was created does not count in tests
        // that expect an exact set of console lines.
        zelk::console_clear();
    }
    void TearDown() override { zelk::free_object(object_); }

    // The cast checks nothing: the caller must name the exact signature of the registered routine.
    // An unknown name has to be caught by comparing the result with null before the call.
    template <class Routine>
    Routine method(const char* name) {
        return reinterpret_cast<Routine>(host_object_get_method(object_, symbol{name}));
    }

    // The record's atoms after the three header atoms, as doubles.
    static std::vector<double> stored_values(const zelk::atom_list& record) {
        // A record holding only the header has size 3, so the loop does not run and the result is
        // empty.
        std::vector<double> values;
        for (size_t i = 3; i < record.size(); ++i) values.push_back(host_atom_get_float(&record[i]));
        return values;
    }

    // The header is the object itself, its class name and the symbol for "value", in that order.
    // The size assertion leaves only this helper when it fails, but it keeps the three index
    // accesses in range.
    void expect_header(const zelk::atom_list& record) {
        ASSERT_GE(record.size(), 3u);
        EXPECT_EQ(record[0].kind, HOST_ATOM_OBJECT);
        EXPECT_EQ(host_atom_get_object(&record[0]), object_);
        EXPECT_EQ(symbol{host_atom_get_symbol(&record[1])}, symbol{"preset_probe"});
        EXPECT_EQ(symbol{host_atom_get_symbol(&record[2])}, sym_value);
    }

    void* object_ = nullptr;
    // Points to the C++ side of object_ and is valid only until TearDown frees that object.
    preset_probe* probe_ = nullptr;
};

// The limit of 16 atoms leaves 16 - 3 = 13 for values. So 13 values fill the record without an
// error, while 14 give the same size, lose the last value and post one error.
TEST_F(PresetTest, RecordHoldsHeaderThenUpToThirteenValues) {
    struct preset_case {
        int values;
        size_t record_atoms;
        bool truncation_error;
    };
    // An empty value has a test of its own: it is what a fresh object holds.
    const preset_case cases[] = {{1, 4, false}, {13, 16, false}, {14, 16, true}, {40, 16, true}};
    for (const preset_case& c : cases) {
        SCOPED_TRACE("values: " + std::to_string(c.values));
        ASSERT_TRUE(zelk::attr_set(object_, "value", floats(c.values)));
        // Cleared in each round, after the attribute is set, so the lines counted below come from
        // storing this record alone.
        zelk::console_clear();

        const std::vector<zelk::atom_list> stored = zelk::store_preset(object_);
        ASSERT_EQ(stored.size(), 1u);
        const zelk::atom_list& record = stored.front();
        expect_header(record);
        EXPECT_EQ(record.size(), c.record_atoms);

        std::vector<double> expected;
        // Written as i + 3 to avoid an unsigned subtraction. For 40 values the record has 16
        // atoms, so i runs from 0 to 12 and the list ends at 6.0: the first values are kept and
        // the tail is dropped.
        for (size_t i = 0; i + 3 < c.record_atoms; ++i) expected.push_back(0.5 * static_cast<double>(i));
        EXPECT_EQ(stored_values(record), expected);

        const auto lines = zelk::console_lines();
        if (c.truncation_error) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, zelk::console_level::error);
            EXPECT_EQ(lines[0].object, object_);
            EXPECT_EQ(lines[0].text, "Too many values to be stored as a preset. Truncating list.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(PresetTest, AnEmptyValueStoresTheHeaderAlone) {
    // A fresh object: the default value is empty.
    const std::vector<zelk::atom_list> stored = zelk::store_preset(object_);
    ASSERT_EQ(stored.size(), 1u);
    expect_header(stored.front());
    EXPECT_EQ(stored.front().size(), 3u);
    EXPECT_TRUE(zelk::console_lines().empty());
}

TEST_F(PresetTest, WithoutAPresetStoreNothingIsReadOrPosted) {
    // The precondition of this test: no object is bound to the symbol, so the preset routine has
    // nowhere to store.
    ASSERT_EQ(sym__preset.object(), nullptr);
    // Twenty values exceed the limit of thirteen, so a routine that went on to build the record
    // would post the truncation error and be noticed.
    ASSERT_TRUE(zelk::attr_set(object_, "value", floats(20)));
    zelk::console_clear();
    // Taken after the attribute is set, so only reads made by the preset call can change the
    // difference.
    const int reads_before = probe_->reads;

    auto* const preset = method<void (*)(void*)>("preset");
    ASSERT_NE(preset, nullptr);
    preset(object_);

    EXPECT_EQ(probe_->reads, reads_before);
    EXPECT_TRUE(zelk::console_lines().empty());
}

TEST_F(PresetTest, ValueRoutinesReadAndWriteThroughTheHost) {
    auto* const setvalueof = method<host_err (*)(void*, int32_t, host_atom*)>("setvalueof");
    auto* const getvalueof = method<host_err (*)(void*, int32_t*, host_atom**)>("getvalueof");
    ASSERT_NE(setvalueof, nullptr);
    ASSERT_NE(getvalueof, nullptr);

    // A float and an integer atom are mixed on purpose: the integer 3 must arrive in the vector of
    // doubles as 3.0.
    zelk::atom_list written = {zelk::float_atom(0.25), zelk::long_atom(3)};
    EXPECT_EQ(setvalueof(object_, 2, written.data()), 0);
    EXPECT_EQ(probe_->value.get_value(), (std::vector<double>{0.25, 3.0}));

    int32_t count = 0;
    // Starting from null, the routine has to supply the memory for the atoms itself.
    host_atom* read = nullptr;
    EXPECT_EQ(getvalueof(object_, &count, &read), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(host_atom_get_float(&read[0]), 0.25);
    EXPECT_EQ(host_atom_get_float(&read[1]), 3.0);
    // The atoms belong to the caller once getvalueof returns, and they go back through the host's
    // own memory function.
    host_mem_free(read);
}

TEST_F(PresetTest, StateSavingMethodsHandTheirObjectToTheMessages) {
    // Only the addresses of these two integers matter. They stand in for the host's objects and
    // show that each pointer reaches its message unchanged.
    int dictionary = 0;
    int usage = 0;
    // The method name differs from the message name here: appendtodictionary ends up in the
    // savestate message, while fileusage keeps its name.
    method<void (*)(void*, void*)>("appendtodictionary")(object_, &dictionary);
    method<void (*)(void*, void*)>("fileusage")(object_, &usage);

    ASSERT_EQ(probe_->savestate_args.size(), 1u);
    EXPECT_EQ(static_cast<void*>(probe_->savestate_args[0]), &dictionary);
    ASSERT_EQ(probe_->fileusage_args.size(), 1u);
    EXPECT_EQ(static_cast<void*>(probe_->fileusage_args[0]), &usage);
}

TEST_F(PresetTest, MethodsComeWithAValueAttributeOnly) {
    using testing::Contains;
    using testing::Not;

    const std::vector<std::string> with_value = method_names(class_handle.load());
    EXPECT_THAT(with_value, Contains("getvalueof/9"));
    EXPECT_THAT(with_value, Contains("setvalueof/9"));
    EXPECT_THAT(with_value, Contains("preset/0"));
    EXPECT_THAT(with_value, Contains("appendtodictionary/9"));
    EXPECT_THAT(with_value, Contains("fileusage/9"));
    // The savestate message must not appear as a host method of its own, whatever its argument
    // type, so only the start of the name is matched.
    EXPECT_THAT(with_value, Not(Contains(testing::StartsWith("savestate"))));

    zeroed_prototype<plain_probe> prototype;
    testing::internal::CaptureStderr();
    // This class is described through the returned pointer, while the one above comes from
    // class_handle. Its only attribute is called "level", so none of the five methods may be
    // added.
    host_class* const plain = create_class<plain_probe>(*prototype, "plain_probe", "/virtual/plain_probe.cpp");
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> without_value = method_names(plain);
    for (const char* name : {"getvalueof/9", "setvalueof/9", "preset/0", "appendtodictionary/9", "fileusage/9"})
        EXPECT_THAT(without_value, Not(Contains(name)));
}

} // namespace
