// theme.h -- zelk's colour theme: named roles and numbered default colours.
#pragma once

#include "host/host.h"

namespace host_kit {

// The current colour of a role; false for a name that is no role. Any thread.
bool theme_color(const host_symbol* role, host_color* out);

} // namespace host_kit
