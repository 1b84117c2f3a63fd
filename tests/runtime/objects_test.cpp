// Objects: creation from box text, freeing, dictionaries, presets, notifications, console.
#include "tests/runtime/fixture.h"

#include <cstring>

namespace {

using zelk::atom_list;
using zelk::float_atom;
using zelk::long_atom;
using zelk::symbol_atom;

// Adds no state of its own. What make() returns is freed by the fixture, while blocks from
// host_object_alloc and dictionaries made here have to be freed by the test that made them.
class Objects : public runtime_test {};

// The text is split at the first @ name: "3 foo" goes to the creation routine and the rest is set
// as attributes. The quotes keep "a b" together as one symbol.
TEST_F(Objects, BoxTextGivesTheObjectItsArgumentsAndSettings) {
    void* o = make("zelktest.probe 3 foo @number 7 @real 2.5 @word \"a b\"");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(probe::text(probe::saw().creation_args), "3 foo");
    EXPECT_EQ(probe::as_record(o)->number, 7);
    EXPECT_EQ(probe::as_record(o)->real, 2.5);
    EXPECT_STREQ(probe::as_record(o)->word->name, "a b");
    EXPECT_EQ(probe::console_error_count(), 0u);
}

TEST_F(Objects, ABoxClassGetsItsSettingsInTheDictionaryItIsMadeFrom) {
    void* o = make("zelktest.boxprobe 3 @number 7 @word hi");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(probe::text(probe::saw().creation_args), "3");
    // A box class is handed its settings as a dictionary. The probe records both that dictionary
    // and what #D was bound to during creation, so the two can be compared once the binding is
    // gone.
    void* d = probe::saw().creation_dictionary;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(probe::saw().bound_to_d, d);
    EXPECT_EQ(probe::s("#D")->thing, nullptr); // bound only while the object is made
    // Only the @ names become keys, in the order written; the plain argument 3 is not among them.
    EXPECT_EQ(zelk::dictionary_keys(d), (std::vector<std::string>{"number", "word"}));
    EXPECT_EQ(probe::as_record(o)->number, 7);
    EXPECT_STREQ(probe::as_record(o)->word->name, "hi");
    EXPECT_STREQ(host_object_class_name(d)->name, "dictionary"); // lives as long as the object
}

// The offset equals the number of plain arguments in front. "3 @interval 40" gives 1, and "a b c",
// with no settings, gives its full length of 3. In the row with both a dictionary and "@x", the
// dictionary comes first and decides the result.
TEST_F(Objects, AttributeSettingsStartAtTheFirstAtNameOrDictionary) {
    void* d = host_dictionary_new();
    struct row {
        atom_list args;
        int16_t first;
    };
    const row rows[] = {
        {zelk::parse_atoms("3 @interval 40"), 1},
        {zelk::parse_atoms("@interval 40"), 0},
        {zelk::parse_atoms("a b c"), 3},
        {zelk::parse_atoms("@ 4 x"), 3}, // a lone "@" names nothing
        {{long_atom(1), zelk::object_atom(d), symbol_atom("@x")}, 1},
        {{}, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(host_attr_args_offset(static_cast<int16_t>(r.args.size()), r.args.data()), r.first)
            << zelk::atoms_to_string(r.args);
    // A count of 3 with no atoms behind it is treated as an empty list.
    EXPECT_EQ(host_attr_args_offset(3, nullptr), 0);
    atom_list with = {long_atom(1), zelk::object_atom(d)};
    EXPECT_EQ(host_object_dictionary_arg(2, with.data()), d);
    // The count limits the search: with 1, only the number is looked at and the dictionary after
    // it is not seen.
    EXPECT_EQ(host_object_dictionary_arg(1, with.data()), nullptr);
    host_object_free(d);
    // The atom still holds the old pointer, so the answer must come from checking that the
    // dictionary is live, not from the atom's type alone.
    EXPECT_EQ(host_object_dictionary_arg(2, with.data()), nullptr); // a freed dictionary is none
}

TEST_F(Objects, BadBoxTextIsReportedAndMakesNothing) {
    struct row {
        const char* text;
        const char* error;
    };
    const row rows[] = {
        {"", "a box starts with a class name"},          {"12 x", "a box starts with a class name"},
        {"zelktest.probe \"open", "unterminated quote"}, {"zelktest.nosuch 1 2", "zelktest.nosuch: no such object"},
        {"../zelktest.probe", "is not a class name"},
    };
    for (const row& r : rows) {
        // Cleared for each row because the first two expect the same message, and the second could
        // otherwise pass on the error left by the first.
        zelk::console_clear();
        EXPECT_EQ(zelk::create_object(r.text), nullptr) << r.text;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.text;
    }
}

// Unlike bad box text, a bad setting costs only itself. In "@number @real 1" the next @ name
// follows at once, so @number has no value to take. Both kinds of class are covered, since a box
// class gets its settings through a dictionary.
TEST_F(Objects, BadSettingsAreReportedAndTheObjectIsMadeAnyway) {
    struct row {
        const char* text;
        const char* error;
    };
    const row rows[] = {
        {"zelktest.probe @nosuch 1 @number 3", "no attribute \"nosuch\""},
        {"zelktest.probe @number @real 1", "@number needs a value"},
        {"zelktest.boxprobe @nosuch 1 @number 3", "no attribute \"nosuch\""},
        {"zelktest.boxprobe @locked 1 @number 3", "cannot be set"},
    };
    for (const row& r : rows) {
        zelk::console_clear();
        void* o = make(r.text);
        ASSERT_NE(o, nullptr) << r.text;
        EXPECT_TRUE(probe::console_has_error(r.error)) << r.text;
    }
}

// Allocating directly skips the creation routine, so the bytes show what the host itself puts in
// the block.
TEST_F(Objects, AllocGivesAZeroFilledBlockWithItsClass) {
    void* o = host_object_alloc(probe::nobox_class());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<host_object*>(o)->cls, probe::nobox_class());
    // The check starts behind the header, which the host fills in with the class and which is
    // therefore not zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(o) + sizeof(host_object);
    bool zero = true;
    for (size_t i = 0; i < sizeof(probe::record) - sizeof(host_object); ++i) zero = zero && bytes[i] == 0;
    EXPECT_TRUE(zero);
    host_object_free(o);
    EXPECT_EQ(probe::saw().freed, (std::vector<void*>{o}));
    // The address of a plain int is no class the host knows, so nothing is allocated for it.
    int fake = 0;
    EXPECT_EQ(host_object_alloc(reinterpret_cast<host_class*>(&fake)), nullptr);
}

TEST_F(Objects, FreeingRunsTheFreeRoutineOnceAndRefusesStalePointers) {
    void* o = make("zelktest.probe");
    destroy(o);
    EXPECT_EQ(probe::saw().freed, (std::vector<void*>{o}));
    zelk::console_clear();
    // The second free uses the pointer only as a value to look up. It must end in a console error
    // without running the free routine again, so the list of freed objects stays at one entry.
    host_object_free(o);
    EXPECT_TRUE(probe::console_has_error("not a live host object"));
    EXPECT_EQ(probe::saw().freed.size(), 1u);
    zelk::console_clear();
    // Freeing null does nothing through either call, and reports nothing.
    host_object_free(nullptr);
    zelk::free_object(nullptr);
    EXPECT_EQ(probe::console_error_count(), 0u);
    host_object_free(host_symbol_intern("zelk")->thing); // the application object stays
    EXPECT_STREQ(host_object_class_name(host_symbol_intern("zelk")->thing)->name, "zelk");
}

TEST_F(Objects, TheApplicationObjectIsBoundToZelk) {
    void* app = host_symbol_intern("zelk")->thing;
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(host_object_attr_get_long(app, probe::s("islib")), 0);
    EXPECT_TRUE(zelk::attr_set(app, "islib", {long_atom(1)}));
    EXPECT_EQ(host_object_attr_get_long(app, probe::s("islib")), 1);
    // The application object outlives this test, so the attribute is put back to 0 for those that
    // run after it.
    EXPECT_TRUE(zelk::attr_set(app, "islib", {long_atom(0)}));
}

// Kept outside the creation routine because that routine returns null, which leaves the test no
// other way to learn which block was allocated.
void* leftover_block = nullptr;

// A creation routine that gives up after allocating.
void* new_gives_up(host_symbol*, int64_t, host_atom*) {
    // Looked up on the first call, by which time the class is registered, since the routine runs
    // only when an object of that class is created.
    static host_class* cls = zelk::find_class("zelktest.givesup");
    leftover_block = host_object_alloc(cls);
    return nullptr;
}

TEST_F(Objects, AFailedCreationLeavesNoBlockBehind) {
    // The static initialiser registers the class once per process, so repeating the test does not
    // register the same name again.
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.givesup", &new_gives_up, &probe::free_probe, sizeof(probe::record), nullptr, 8);
        host_class_register(probe::s("box"), c);
        return c;
    }();
    (void)cls;
    EXPECT_EQ(zelk::create_object("zelktest.givesup"), nullptr);
    EXPECT_TRUE(probe::console_has_error("could not create"));
    // Proves that the routine ran and did allocate; without this the checks below could pass with
    // no block to release.
    ASSERT_NE(leftover_block, nullptr);
    EXPECT_STREQ(host_object_class_name(leftover_block)->name, ""); // released, and not "freed" as an object
    // The block was never a finished object, so the class's free routine must not have been run on
    // it.
    EXPECT_TRUE(probe::saw().freed.empty());
}

TEST_F(Objects, DictionariesAreCountedAndFoundByName) {
    void* d = host_dictionary_new();
    EXPECT_TRUE(zelk::dictionary_set(d, "b", {long_atom(1)}));
    EXPECT_TRUE(zelk::dictionary_set(d, "a", {symbol_atom("x"), float_atom(2)}));
    // Setting an existing key replaces its value but keeps its place, so the keys stay "b", "a"
    // and b now reads 3.
    EXPECT_TRUE(zelk::dictionary_set(d, "b", {long_atom(3)}));
    EXPECT_EQ(zelk::dictionary_keys(d), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(zelk::atoms_to_string(*zelk::dictionary_get(d, "b")), "3");
    EXPECT_FALSE(zelk::dictionary_get(d, "c").has_value());

    EXPECT_EQ(host_dictionary_find_retain(probe::s("zelktest.dict")), nullptr);
    EXPECT_TRUE(zelk::dictionary_register(d, "zelktest.dict"));
    EXPECT_EQ(probe::s("zelktest.dict")->thing, d);
    // Finding by name adds a reference, so there are now two: the creator's and this one. Each has
    // to be given up separately.
    void* again = host_dictionary_find_retain(probe::s("zelktest.dict"));
    EXPECT_EQ(again, d);
    host_object_free(d);                                   // the creator's reference
    EXPECT_TRUE(zelk::dictionary_get(d, "a").has_value()); // the retained one keeps it
    // This gives up the last reference, so the dictionary goes and its name is unbound with it.
    // After that, reads, writes, lookups and a further release all fail.
    EXPECT_EQ(host_dictionary_release(again), 0);
    EXPECT_FALSE(zelk::dictionary_get(d, "a").has_value());
    EXPECT_EQ(host_dictionary_find_retain(probe::s("zelktest.dict")), nullptr);
    EXPECT_EQ(probe::s("zelktest.dict")->thing, nullptr);
    EXPECT_NE(host_dictionary_release(d), 0);
    EXPECT_FALSE(zelk::dictionary_set(d, "a", {}));
}

// The "preset" method of the class below. It finds the store through the _preset symbol, which is
// bound only while zelk::store_preset runs, so it cannot be called on its own. The first insert
// has no message and passes three atoms; the second sends "set" with just the last atom, 5, and is
// stored as "set 5".
void store_two_presets(void* object) {
    void* store = host_symbol_intern("_preset")->thing;
    host_atom atoms[3];
    host_atom_set_object(&atoms[0], object);
    host_atom_set_symbol(&atoms[1], host_object_class_name(object));
    host_atom_set_long(&atoms[2], 5);
    host_binbuf_insert(store, nullptr, 3, atoms);
    host_binbuf_insert(store, host_symbol_intern("set"), 1, &atoms[2]);
}

TEST_F(Objects, PresetsAreStoredThroughTheStoreBoundToPreset) {
    static host_class* cls = [] {
        host_class* c =
            host_class_new("zelktest.presets", &probe::new_plain, nullptr, sizeof(host_instance_header), nullptr, 8);
        host_class_add_method(c, probe::as_method(&store_two_presets), "preset", HOST_ARG_NONE);
        return c;
    }();
    void* o = host_object_alloc(cls);
    std::vector<atom_list> stored = zelk::store_preset(o);
    ASSERT_EQ(stored.size(), 2u);
    // The first atom is an object pointer with no fixed text, so it is compared by itself and only
    // the other two as text.
    EXPECT_EQ(host_atom_get_object(&stored[0][0]), o);
    EXPECT_EQ(zelk::atoms_to_string({stored[0][1], stored[0][2]}), "zelktest.presets 5");
    EXPECT_EQ(zelk::atoms_to_string(stored[1]), "set 5");
    EXPECT_EQ(host_symbol_intern("_preset")->thing, nullptr);
    EXPECT_NE(host_binbuf_insert(nullptr, nullptr, 0, nullptr), 0);
    void* plain = make("zelktest.plain");
    // A class without a "preset" method yields an empty list and a console error.
    EXPECT_TRUE(zelk::store_preset(plain).empty());
    EXPECT_TRUE(probe::console_has_error("takes no presets"));
    host_object_free(o);
}

TEST_F(Objects, NotificationsReachAttachedListenersUntilEitherGoes) {
    void* subject = make("zelktest.plain");
    void* listener = make("zelktest.probe");
    // Drops whatever making the two objects recorded, so the count below covers only this
    // notification.
    probe::reset();
    EXPECT_EQ(host_object_attach_register(probe::s("box"), listener, subject), subject);
    int data = 0;
    EXPECT_EQ(host_object_notify(subject, probe::s("changed"), &data), 0);
    ASSERT_EQ(probe::saw().notifications.size(), 1u);
    const probe::notification& n = probe::saw().notifications[0];
    EXPECT_EQ(n.receiver, listener);
    EXPECT_EQ(n.sender, subject);
    EXPECT_EQ(n.data, &data);
    EXPECT_STREQ(n.message->name, "changed");
    EXPECT_STRNE(n.sender_name->name, "");
    // Freeing the listener must also detach it. The subject can then still notify with success,
    // but nothing is delivered to the freed object.
    destroy(listener);
    probe::reset();
    EXPECT_EQ(host_object_notify(subject, probe::s("changed"), &data), 0);
    EXPECT_TRUE(probe::saw().notifications.empty());
    EXPECT_NE(host_object_notify(nullptr, probe::s("modified"), nullptr), 0); // nobody to tell; no error
    // With no subject to attach to, the call returns null instead of the subject.
    EXPECT_EQ(host_object_attach_register(probe::s("box"), subject, nullptr), nullptr);
}

TEST_F(Objects, TheConsoleKeepsEachLineWithItsObject) {
    void* o = make("zelktest.probe");
    zelk::console_clear();
    // The text has to be kept as it is, because no arguments stand behind the %s and %n.
    host_object_post(o, "hello %s %n");
    // A line may come without an object; its class name is then empty.
    host_object_warn(nullptr, "careful");
    // A null text still makes a line, with empty text, so the console holds three lines and not
    // two.
    host_object_error(o, nullptr);
    auto lines = zelk::console_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, zelk::console_level::post);
    EXPECT_EQ(lines[0].object, o);
    EXPECT_EQ(lines[0].class_name, "zelktest.probe");
    EXPECT_EQ(lines[0].text, "hello %s %n"); // never a format string
    EXPECT_EQ(lines[1].level, zelk::console_level::warning);
    EXPECT_EQ(lines[1].class_name, "");
    EXPECT_EQ(lines[2].level, zelk::console_level::error);
    EXPECT_EQ(lines[2].text, "");
    zelk::console_clear();
    EXPECT_TRUE(zelk::console_lines().empty());
}

} // namespace
