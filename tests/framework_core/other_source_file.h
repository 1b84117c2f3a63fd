// What the second source file reports about its predefined symbols.
#pragma once

#include "host/host.h"

namespace framework_core_test {

host_symbol* box_handle_seen_by_other_file();
bool predefined_symbols_usable_at_load();

} // namespace framework_core_test
