// What the second source file reports about its predefined symbols.
#ifndef FRAMEWORK_CORE_OTHER_SOURCE_FILE_H
#define FRAMEWORK_CORE_OTHER_SOURCE_FILE_H

#include "host/host.h"

namespace framework_core_test {

host_symbol* box_handle_seen_by_other_file();
bool predefined_symbols_usable_at_load();

} // namespace framework_core_test

#endif
