// A second source file with its own view of the predefined symbols, and a static initialiser
// that uses them while the module loads.
#include "tests/framework_core/other_source_file.h"

#include "framework/predefined_symbols.h"
#include "framework/symbol.h"

namespace framework_core_test {

namespace {
// Runs at load, before main: the constants must already hold their texts.
const bool box_usable_at_load =
    quaddle::mirt::sym_box == quaddle::mirt::symbol{"box"} && quaddle::mirt::sym_box.str() == "box";
} // namespace

host_symbol* box_handle_seen_by_other_file() { return quaddle::mirt::sym_box.handle(); }
bool predefined_symbols_usable_at_load() { return box_usable_at_load; }

} // namespace framework_core_test
