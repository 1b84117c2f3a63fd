// Symbols and atoms: interning, conversions, and atoms as text.
#include "tests/runtime/fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

namespace {

using zelk::atom_list;
using zelk::float_atom;
using zelk::long_atom;
using zelk::symbol_atom;

// Pins down how the host represents words and values: symbols are interned and compared by
// pointer, atoms convert between kinds, and atom lists are written to text and parsed back. Most
// of the atom tests run a table of rows through one conversion, with to_text and described turning
// results into strings that can be compared with literals. The last test joins both directions. In
// this first one, eight threads intern the same 500 texts; each writes only its own row of
// handles, and the rows are compared after the joins.
TEST(Symbols, OneHandlePerTextAcrossThreads) {
    constexpr int texts = 500, threads = 8;
    std::vector<std::vector<host_symbol*>> handles(threads, std::vector<host_symbol*>(texts));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &handles] {
            // Each thread walks the texts in its own order, so first interning races everywhere.
            std::vector<int> order(texts);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            for (int i : order) handles[t][i] = host_symbol_intern(("threaded-" + std::to_string(i)).c_str());
        });
    }
    for (auto& w : workers) w.join();
    for (int i = 0; i < texts; ++i) {
        for (int t = 1; t < threads; ++t) ASSERT_EQ(handles[t][i], handles[0][i]) << i;
        EXPECT_STREQ(handles[0][i]->name, ("threaded-" + std::to_string(i)).c_str());
    }
}

TEST(Symbols, RecordsNeverMoveAndKeepTheirText) {
    host_symbol* first = host_symbol_intern("stable-record");
    const char* text = first->name;
    // Enough new symbols to make a table grow, which must not move a record already handed out.
    for (int i = 0; i < 20000; ++i) host_symbol_intern(("filler-" + std::to_string(i)).c_str());
    EXPECT_EQ(host_symbol_intern("stable-record"), first);
    // Compares the pointers: callers may keep name itself. The next line compares the characters.
    EXPECT_EQ(first->name, text);
    EXPECT_STREQ(first->name, "stable-record");
}

TEST(Symbols, NullIsTheEmptySymbolAndTranslationIsIdentity) {
    EXPECT_EQ(host_symbol_intern(nullptr), host_symbol_intern(""));
    EXPECT_STREQ(host_symbol_intern("")->name, "");
    EXPECT_EQ(host_symbol_intern_translated("Grid Color"), host_symbol_intern("Grid Color"));
}

TEST(Atoms, NumericKindsConvertIntoEachOtherAndOthersReadAsNothing) {
    struct row {
        host_atom atom;
        int64_t as_long;
        double as_float;
        bool is_symbol;
    };
    int marker = 0;
    // Floats are cut toward zero, so 2.75 reads as 2 and -2.75 as -2. Too large a value such as
    // 1e300 stops at INT64_MAX, and NaN reads as 0. The symbol "5" is not parsed as a number.
    const row rows[] = {
        {long_atom(-7), -7, -7.0, false},
        {float_atom(2.75), 2, 2.75, false},
        {float_atom(-2.75), -2, -2.75, false},
        {float_atom(1e300), INT64_MAX, 1e300, false},
        {float_atom(std::nan("")), 0, std::nan(""), false},
        {symbol_atom("5"), 0, 0.0, true},
        {zelk::object_atom(&marker), 0, 0.0, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(host_atom_get_long(&r.atom), r.as_long);
        double f = host_atom_get_float(&r.atom);
        // NaN compares unequal even to itself, so it needs a check of its own.
        if (std::isnan(r.as_float))
            EXPECT_TRUE(std::isnan(f));
        else
            EXPECT_EQ(f, r.as_float);
        EXPECT_EQ(host_atom_get_symbol(&r.atom) != nullptr, r.is_symbol);
    }
    // These indexes follow the table's order: row 6 holds the object, row 0 a long.
    EXPECT_EQ(host_atom_get_object(&rows[6].atom), &marker);
    EXPECT_EQ(host_atom_get_object(&rows[0].atom), nullptr);
    EXPECT_EQ(host_atom_get_long(nullptr), 0);
}

TEST(Atoms, SettersClearTheUnusedBytes) {
    host_atom a;
    // Every byte starts nonzero, so one that the setter skips would show up below.
    std::memset(&a, 0xff, sizeof a);
    host_atom_set_long(&a, 1);
    EXPECT_EQ(a.kind, HOST_ATOM_LONG);
    EXPECT_EQ(a.unused[0] | a.unused[1] | a.unused[2], 0);
    host_atom_set_symbol(&a, nullptr);
    EXPECT_EQ(host_atom_get_symbol(&a), host_symbol_intern(""));
}

std::string to_text(const atom_list& atoms, int64_t flags) {
    // A null text with size 0 asks the host to allocate the result, which is then freed here. The
    // reported size counts the terminator: "1 2.5 foo" has 9 characters and gives 10.
    int32_t size = 0;
    char* text = nullptr;
    EXPECT_EQ(host_atoms_to_text(static_cast<int64_t>(atoms.size()), atoms.data(), &size, &text, flags), 0);
    std::string s = text != nullptr ? text : "";
    EXPECT_EQ(size, static_cast<int32_t>(s.size() + 1));
    host_mem_free(text);
    return s;
}

TEST(Atoms, AsTextWithAndWithoutQuoting) {
    struct row {
        atom_list atoms;
        const char* plain;
        const char* quoted;
    };
    // Flag 2 quotes symbols that would otherwise read back differently: those that look like
    // numbers, are empty, or contain a space or a quote. Whole floats keep their point, so 1.0 is
    // "1." and not the long 1.
    const row rows[] = {
        {{long_atom(1), float_atom(2.5), symbol_atom("foo")}, "1 2.5 foo", "1 2.5 foo"},
        {{float_atom(1.0), float_atom(-0.125), float_atom(1e21)}, "1. -0.125 1e+21", "1. -0.125 1e+21"},
        {{symbol_atom("hello world")}, "hello world", "\"hello world\""},
        {{symbol_atom("3"), symbol_atom("-2.5")}, "3 -2.5", "\"3\" \"-2.5\""},
        {{symbol_atom("")}, "", "\"\""},
        {{symbol_atom("say \"hi\"")}, "say \"hi\"", "\"say \\\"hi\\\"\""},
        {{}, "", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(to_text(r.atoms, 0), r.plain);
        EXPECT_EQ(to_text(r.atoms, 2), r.quoted);
    }
}

TEST(Atoms, AsTextIntoACallersBuffer) {
    atom_list atoms = {long_atom(12), symbol_atom("ab")};
    // Exactly enough for "12 ab": five characters and the terminator. With size 4, three
    // characters and the terminator remain.
    char buffer[6];
    char* text = buffer;
    int32_t size = sizeof buffer;
    EXPECT_EQ(host_atoms_to_text(2, atoms.data(), &size, &text, 0), 0);
    EXPECT_STREQ(buffer, "12 ab");
    size = 4; // too small: cut, terminated, and reported
    EXPECT_NE(host_atoms_to_text(2, atoms.data(), &size, &text, 0), 0);
    EXPECT_STREQ(buffer, "12 ");
    EXPECT_NE(host_atoms_to_text(-1, atoms.data(), &size, &text, 0), 0);
    EXPECT_NE(host_atoms_to_text(2, nullptr, &size, &text, 0), 0);
}

// Each word's kind and its text as the host writes it back.
std::string described(const atom_list& atoms) {
    std::string s;
    for (const host_atom& a : atoms) {
        // The prefix keeps the kind visible. Each atom is followed by a space, so the expected
        // strings end in one.
        s += a.kind == HOST_ATOM_LONG     ? "l:"
             : a.kind == HOST_ATOM_FLOAT  ? "f:"
             : a.kind == HOST_ATOM_SYMBOL ? "s:"
                                          : "?:";
        s += zelk::atoms_to_string({a}) + " ";
    }
    return s;
}

TEST(BoxText, IsSplitIntoAtomsAsAUserTypesIt) {
    struct row {
        const char* text;
        const char* atoms;
    };
    // A word is a number only if all of it parses, so "1e" and "0x10" stay symbols. Quotes keep
    // "3" a symbol, and a backslash keeps a space inside a word. One past the largest 64-bit
    // integer becomes a float.
    const row rows[] = {
        {"norv.scope~ 3 @mode trigger", "s:norv.scope~ l:3 s:@mode s:trigger "},
        {"-3 +4 1e3 .5 1. 2.5e-1", "l:-3 l:4 f:1000. f:0.5 f:1. f:0.25 "},
        {"  spaced \t out  ", "s:spaced s:out "},
        {"\"hello world\" x", "s:\"hello world\" s:x "},
        {"\"3\" \"\"", "s:\"3\" s:\"\" "},
        {"a\\ b c", "s:\"a b\" s:c "},
        {"9223372036854775807 9223372036854775808", "l:9223372036854775807 f:9223372036854775808. "},
        {"- . e5 1e 0x10 inf", "s:- s:. s:e5 s:1e s:0x10 s:inf "},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(described(zelk::parse_atoms(r.text)), r.atoms) << r.text;
}

TEST(BoxText, WrittenAtomsReadBackTheSame) {
    // Values that careless writing would change: "42" could return as a long, 1.0 as the long 1,
    // "with space" as two atoms, and the empty symbol as none.
    atom_list atoms = {symbol_atom("with space"),    symbol_atom("42"),          float_atom(1.0), long_atom(-9),
                       symbol_atom("quote\"inside"), symbol_atom("back\\slash"), symbol_atom(""), float_atom(0.1)};
    atom_list again = zelk::parse_atoms(zelk::atoms_to_string(atoms));
    // Stops the test on a mismatch, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(again.size(), atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(again[i].kind, atoms[i].kind) << i;
        EXPECT_EQ(zelk::atoms_to_string({again[i]}), zelk::atoms_to_string({atoms[i]})) << i;
    }
}

} // namespace
