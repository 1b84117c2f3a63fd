// outlets.h -- outlets of instances and the recording receiver behind each.
#pragma once

#include "zelk/runtime/kit_names.h"

namespace zelk::detail {

// Frees the outlets of an object that is being freed. Main thread.
void forget_outlets(void* object);

} // namespace zelk::detail
