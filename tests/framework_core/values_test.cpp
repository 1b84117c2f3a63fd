// Symbols, atoms, the predefined symbols, the style table and the two-stage error rule.
#include "framework/atom.h"
#include "framework/attribute_styles.h"
#include "framework/color.h"
#include "framework/errors.h"
#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "tests/framework_core/other_source_file.h"
#include "zelk/runtime/zelk.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

// These tests pin down the value types that the rest of the framework is built on: symbols, atoms,
// colours, the style table and error reporting. Symbols compare by the identity of their interned
// record, and atoms and colours are checked against the host's own structures. Some of the state
// here belongs to the whole process, namely symbol slots, the style table and the class_registered
// flag, so the tests either restore it or use names and codes of their own.
TEST(Symbol, EmptyTextIsTheDefaultSymbol) {
    EXPECT_EQ(symbol{""}, symbol{});
    EXPECT_EQ(symbol{""}.handle(), symbol{""}.handle());
    EXPECT_TRUE(symbol{}.empty());
    EXPECT_FALSE(symbol{"x"}.empty());
    // A null handle is accepted and turned into the default symbol, so a symbol built from it
    // still compares as empty.
    EXPECT_EQ(symbol{static_cast<host_symbol*>(nullptr)}, symbol{});
}

TEST(Symbol, EqualityIsIdentityOfTheInternedText) {
    const symbol a{"scope"};
    // Made from separate text, yet equal, because both lead to the same interned record.
    EXPECT_EQ(a, symbol{std::string{"scope"}});
    // Interning is case-sensitive: a different first letter gives another record.
    EXPECT_NE(a, symbol{"Scope"});
    EXPECT_TRUE(a == "scope");
    EXPECT_TRUE(a != "scopes");
    EXPECT_STREQ(a.c_str(), "scope");
    EXPECT_EQ(a.str(), "scope");
}

TEST(Symbol, BoundObjectIsTheRecordsSlot) {
    const symbol s{"framework_core_binding"};
    EXPECT_EQ(s.object(), nullptr);
    int thing = 0;
    // Writes to the host record directly; object() must read the slot anew and not remember the
    // null seen above.
    s.handle()->thing = &thing;
    EXPECT_EQ(s.object(), &thing);
    // The record outlives this test, so the pointer to the local variable has to be taken out
    // again.
    s.handle()->thing = nullptr;
}

// Points at the constant itself and not at a copy, so the test reads exactly what other code uses.
struct predefined_entry {
    const symbol* constant;
    const char* text;
};

// One row for each constant with the text it must hold. A new row here also changes the count of
// 80 checked in the test below.
const predefined_entry predefined[] = {
    {&sym_empty, ""},
    {&sym_hash_b, "#B"},
    {&sym_hash_d, "#D"},
    {&sym_hash_p, "#P"},
    {&sym_box, "box"},
    {&sym_nobox, "nobox"},
    {&sym_zelk, "zelk"},
    {&sym_bang, "bang"},
    {&sym_float, "float"},
    {&sym_float32, "float32"},
    {&sym_float64, "float64"},
    {&sym_list, "list"},
    {&sym_long, "long"},
    {&sym_symbol, "symbol"},
    {&sym__preset, "_preset"},
    {&sym_getmatrix, "getmatrix"},
    {&sym_getname, "getname"},
    {&sym_size, "size"},
    {&sym_time, "time"},
    {&sym_value, "value"},
    {&sym_attr_modified, "attr_modified"},
    {&sym_binding, "binding"},
    {&sym_buffer_modified, "buffer_modified"},
    {&sym_globalsymbol_binding, "globalsymbol_binding"},
    {&sym_globalsymbol_unbinding, "globalsymbol_unbinding"},
    {&sym_modified, "modified"},
    {&sym_unbinding, "unbinding"},
    {&sym_active_automation, "active_automation"},
    {&sym_assignment_text_bg, "assignment_text_bg"},
    {&sym_contrast_frame, "contrast_frame"},
    {&sym_control_bg, "control_bg"},
    {&sym_control_fg, "control_fg"},
    {&sym_control_fg_off, "control_fg_off"},
    {&sym_control_fg_off_zombie, "control_fg_off_zombie"},
    {&sym_control_fg_on, "control_fg_on"},
    {&sym_control_fg_on_zombie, "control_fg_on_zombie"},
    {&sym_control_fg_zombie, "control_fg_zombie"},
    {&sym_control_fill_handle, "control_fill_handle"},
    {&sym_control_selection, "control_selection"},
    {&sym_control_text_bg, "control_text_bg"},
    {&sym_control_text_selection, "control_text_selection"},
    {&sym_control_text_zombie, "control_text_zombie"},
    {&sym_control_zombie, "control_zombie"},
    {&sym_dial_fg, "dial_fg"},
    {&sym_dial_fg_zombie, "dial_fg_zombie"},
    {&sym_dial_needle, "dial_needle"},
    {&sym_dial_needle_zombie, "dial_needle_zombie"},
    {&sym_dial_triangle, "dial_triangle"},
    {&sym_focus_frame, "focus_frame"},
    {&sym_freeze_color, "freeze_color"},
    {&sym_gain_reduction_line_color, "gain_reduction_line_color"},
    {&sym_inactive_automation, "inactive_automation"},
    {&sym_input_curve_color, "input_curve_color"},
    {&sym_input_curve_outline_color, "input_curve_outline_color"},
    {&sym_key_assignment, "key_assignment"},
    {&sym_lcd_bg, "lcd_bg"},
    {&sym_lcd_control_fg, "lcd_control_fg"},
    {&sym_lcd_control_fg_alt, "lcd_control_fg_alt"},
    {&sym_lcd_control_fg_zombie, "lcd_control_fg_zombie"},
    {&sym_lcd_frame, "lcd_frame"},
    {&sym_led_bg, "led_bg"},
    {&sym_macro_assigned, "macro_assigned"},
    {&sym_macro_assignment, "macro_assignment"},
    {&sym_macro_title, "macro_title"},
    {&sym_meter_bg, "meter_bg"},
    {&sym_midi_assignment, "midi_assignment"},
    {&sym_numbox_triangle, "numbox_triangle"},
    {&sym_output_curve_color, "output_curve_color"},
    {&sym_output_curve_outline_color, "output_curve_outline_color"},
    {&sym_retro_display_scale_text, "retro_display_scale_text"},
    {&sym_selection, "selection"},
    {&sym_spectrum_alternative_color, "spectrum_alternative_color"},
    {&sym_spectrum_default_color, "spectrum_default_color"},
    {&sym_spectrum_grid_lines, "spectrum_grid_lines"},
    {&sym_surface_bg, "surface_bg"},
    {&sym_surface_frame, "surface_frame"},
    {&sym_threshold_line_color, "threshold_line_color"},
    {&sym_value_arc, "value_arc"},
    {&sym_value_arc_zombie, "value_arc_zombie"},
    {&sym_value_bar, "value_bar"},
};

TEST(PredefinedSymbols, EachConstantHoldsItsText) {
    std::set<host_symbol*> distinct;
    for (const auto& [constant, text] : predefined) {
        EXPECT_EQ(*constant, symbol{text}) << '"' << text << '"';
        EXPECT_STREQ(constant->c_str(), text);
        // Two constants with the same text would share a handle and collapse into one entry.
        distinct.insert(constant->handle());
    }
    // The table has 80 rows, so 80 different handles prove that no text occurs twice.
    EXPECT_EQ(distinct.size(), 80u);
}

TEST(PredefinedSymbols, EqualAcrossSourceFilesAndReadyAtLoad) {
    // Each source file may have its own copy of the constant, but both must hold the same host
    // record.
    EXPECT_EQ(box_handle_seen_by_other_file(), sym_box.handle());
    // The other file computes this in a static initialiser, so it would be false if the constants
    // had been filled in too late.
    EXPECT_TRUE(predefined_symbols_usable_at_load());
}

TEST(AttributeStyles, KnownCodesGiveTheirStyle) {
    // There is no style for 8; the next test uses that gap as an unknown code.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "text"}, {2, "onoff"}, {3, "enum"}, {4, "enumindex"}, {5, "rect"}, {6, "font"}, {7, "file"}, {9, "rgba"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(attribute_style_symbol(code), symbol{text}) << code;
}

TEST(AttributeStyles, UnknownCodeGivesEmptyAndIsThenRecorded) {
    // 8 lies inside the known range, 10 just past its end and 1000 far outside. The codes must not
    // have been looked up earlier in the process, since a lookup adds a row to the shared table.
    for (const int32_t code : {8, 10, 1000}) {
        EXPECT_EQ(attribute_styles.count(code), 0u) << code;
        EXPECT_TRUE(attribute_style_symbol(code).empty()) << code;
        // The lookup itself added the row, so asking for an unknown code changes the table even
        // though the answer is empty.
        ASSERT_EQ(attribute_styles.count(code), 1u) << code;
        EXPECT_TRUE(attribute_styles.at(code).empty()) << code;
    }
}

TEST(Atom, LayoutIsTheHosts) {
    const atom a{int64_t{42}};
    const host_atom& raw = a.raw();
    // raw() refers to the atom's own storage and makes no copy, so the host can read and write the
    // atom in place.
    EXPECT_EQ(static_cast<const void*>(&raw), static_cast<const void*>(&a));
    EXPECT_EQ(raw.kind, HOST_ATOM_LONG);
    EXPECT_EQ(raw.value.l, 42);
}

// The enumerators count from 0, so two is stored as the long 2.
enum class three : int32_t { zero, one, two };

TEST(Atom, StoresEachKindAndReadsItBack) {
    EXPECT_EQ(atom{}.kind(), HOST_ATOM_NOTHING);
    EXPECT_EQ(atom{7}.kind(), HOST_ATOM_LONG);
    // uint8_t is a character type in C++; it must still be stored as the number 200.
    EXPECT_EQ(atom{uint8_t{200}}.kind(), HOST_ATOM_LONG);
    EXPECT_EQ(atom{three::two}.kind(), HOST_ATOM_LONG);
    EXPECT_EQ(atom{1.5}.kind(), HOST_ATOM_FLOAT);
    EXPECT_EQ(atom{1.5f}.kind(), HOST_ATOM_FLOAT);
    EXPECT_EQ(atom{symbol{"x"}}.kind(), HOST_ATOM_SYMBOL);
    // A string literal also converts to bool in C++, so this checks that text becomes a symbol and
    // not the number 1.
    EXPECT_EQ(atom{"x"}.kind(), HOST_ATOM_SYMBOL);
    int thing = 0;
    EXPECT_EQ(atom{static_cast<void*>(&thing)}.kind(), HOST_ATOM_OBJECT);

    EXPECT_EQ(static_cast<int>(atom{-7}), -7);
    // 2 to the power of 40 does not fit in 32 bits, so this would fail if the value passed through
    // an int on the way.
    EXPECT_EQ(static_cast<int64_t>(atom{int64_t{1} << 40}), int64_t{1} << 40);
    EXPECT_EQ(static_cast<three>(atom{three::two}), three::two);
    EXPECT_EQ(static_cast<int64_t>(atom{three::two}), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(atom{0.125}), 0.125);
    EXPECT_EQ(static_cast<symbol>(atom{"x"}), symbol{"x"});
    EXPECT_EQ(atom{"x"}.text(), "x");
    EXPECT_EQ(static_cast<void*>(atom{static_cast<void*>(&thing)}), &thing);
    EXPECT_TRUE(atom{1.5}.is_numeric());
    EXPECT_TRUE(atom{1}.is_numeric());
    // Text that looks like a number is still a symbol; the kind decides, not the content.
    EXPECT_FALSE(atom{"1"}.is_numeric());
}

TEST(Atom, IntegersAndFloatsConvertNumerically) {
    // Reading converts the number between kinds; it does not reinterpret the stored bits.
    EXPECT_DOUBLE_EQ(static_cast<double>(atom{3}), 3.0);
    EXPECT_EQ(static_cast<int>(atom{3.0}), 3);
}

TEST(Atom, BoolsAreZeroOrOne) {
    EXPECT_EQ(static_cast<int64_t>(atom{true}), 1);
    EXPECT_EQ(static_cast<int64_t>(atom{false}), 0);
    EXPECT_FALSE(static_cast<bool>(atom{0}));
    // Every non-zero value is true, also negative ones and 1 << 30, whose low bits are all zero.
    for (const int v : {1, -1, 5, 1 << 30}) EXPECT_TRUE(static_cast<bool>(atom{v})) << v;
}

TEST(Atoms, FromHostRanges) {
    // Two null pointers make a valid empty range, as a host call without arguments may pass.
    EXPECT_TRUE(to_atoms(static_cast<const host_atom*>(nullptr), nullptr).empty());
    host_atom raw[3]{};
    host_atom_set_long(&raw[0], 5);
    host_atom_set_float(&raw[1], 2.5);
    host_atom_set_symbol(&raw[2], symbol{"z"}.handle());
    EXPECT_TRUE(to_atoms(raw, raw).empty());
    const atoms list = to_atoms(raw, raw + 3);
    ASSERT_EQ(list.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].kind(), raw[i].kind) << i;
        // Compares the stored bytes, so one check covers the long, the float and the symbol
        // without reading each by its kind.
        EXPECT_EQ(std::memcmp(&list[i].raw().value, &raw[i].value, sizeof raw[i].value), 0) << i;
    }
    EXPECT_EQ(to_atoms(3, raw).size(), 3u);
    EXPECT_TRUE(to_atoms(0, raw).empty());
    // A negative count gives an empty list; turned into an unsigned size it would be enormous.
    EXPECT_TRUE(to_atoms(-1, raw).empty());
}

TEST(Atoms, DoublesRoundTrip) {
    // All four are exact in binary, so the round trip can be compared with plain equality.
    const std::vector<double> values{0.25, 0.5, 0.75, 1.0};
    const atoms list = to_atoms(values);
    ASSERT_EQ(list.size(), 4u);
    for (const atom& a : list) EXPECT_EQ(a.kind(), HOST_ATOM_FLOAT);
    EXPECT_EQ(to_doubles(list), values);
    EXPECT_TRUE(to_doubles(atoms{}).empty());
}

TEST(Atoms, MixedListsBuildFromValues) {
    // A literal 0 is also a null pointer constant in C++, so the first element checks that it
    // becomes a long and not an object.
    const atoms list{0, 1.5, symbol{"x"}};
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind(), HOST_ATOM_LONG);
    EXPECT_EQ(list[1].kind(), HOST_ATOM_FLOAT);
    EXPECT_EQ(list[2].kind(), HOST_ATOM_SYMBOL);
}

TEST(Atoms, ToTextAsTheHostWritesThem) {
    // The expected text comes from the runtime's own writer, so the number format is not spelled
    // out here.
    EXPECT_EQ(atoms_to_text(atoms{1, 2.5, symbol{"foo"}}),
              zelk::atoms_to_string({zelk::long_atom(1), zelk::float_atom(2.5), zelk::symbol_atom("foo")}));
    EXPECT_EQ(atoms_to_text(atoms{}), "");
}

TEST(Color, FourDoublesInOrder) {
    const color c{0.1, 0.2, 0.3, 0.4};
    const host_color h = to_host_color(c);
    EXPECT_EQ(h.red, 0.1);
    EXPECT_EQ(h.alpha, 0.4);
    // Exact comparison is right, because the conversion only copies doubles and does not round or
    // scale them.
    EXPECT_EQ(from_host_color(h), c);
    // Reading on from the first member works only while the four doubles lie next to each other in
    // order; index 2 must then be the third value, 0.3.
    const double* d = &c.red;
    EXPECT_EQ(d[2], 0.3);
}

// Restores the process-wide registration flag a test changes.
class ErrorReporting : public ::testing::Test {
protected:
    void TearDown() override { class_registered = saved_; }
    // Read when the fixture is built, before the test body sets the flag.
    bool saved_ = class_registered;
};

TEST_F(ErrorReporting, BeforeRegistrationGoesToStandardErrorAndContinues) {
    class_registered = false;
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(report_error("something is off"));
    // The text is written with a newline added, and execution goes on after the call.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "something is off\n");
}

TEST_F(ErrorReporting, AfterRegistrationIsARuntimeErrorWithTheSameText) {
    class_registered = true;
    try {
        report_error("something is off");
        // Runs only if nothing was thrown. FAIL records the failure and returns, so it does not
        // end up in the catch below.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exception carries the bare text, without the newline that the standard error form
        // adds.
        EXPECT_STREQ(e.what(), "something is off");
    }
}

} // namespace
} // namespace framework_core_test
