// dispatch.h -- calling methods with the convention their argument-type code implies.
#pragma once

#include "host_kit/classes.h"

#include <string>

namespace host_kit {

// Calls a patch method (every code but HOST_ARG_PRIVATE) of `object` with `args`. Numeric
// codes take the first argument (0 when there is none); a symbol where a number belongs, or the
// reverse, is refused with *problem set. result: receives the result of a
// HOST_ARG_VARARGS_RESULT method (may be null). Main thread.
bool call_patch_method(void* object, const method_entry& method, host_symbol* selector, const atom_list& args,
                       host_atom* result, std::string* problem);

// Sends a message as a patch cord or message box would (zelk::send_message). Main thread.
bool send_message(void* object, const std::string& selector, const atom_list& args, int inlet = 0);

} // namespace host_kit
