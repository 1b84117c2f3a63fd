// console.h -- the host console as the rest of the runtime writes to it.
#pragma once

#include "zelk/runtime/zelk.h"

#include <string>

namespace zelk::detail {

// Appends a line. object may be null or any pointer (its class name is looked up, never read
// through the pointer). Any thread.
void console_write(console_level level, void* object, const std::string& text);

inline void console_error(void* object, const std::string& text) { console_write(console_level::error, object, text); }

} // namespace zelk::detail
