// dispatch.h -- calling methods with the convention their argument-type code implies.
#pragma once

#include "classes.h"

#include <string>

namespace zelk::detail {

// Calls a patch method (every code but HOST_ARG_PRIVATE) of `object` with `args`. Numeric
// codes take the first argument (0 when there is none); a symbol where a number belongs, or the
// reverse, is refused with *problem set. result: receives the result of a
// HOST_ARG_VARARGS_RESULT method (may be null). Main thread.
bool call_patch_method(void* object, const method_entry& method, host_symbol* selector, const atom_list& args,
                       host_atom* result, std::string* problem);

} // namespace zelk::detail
