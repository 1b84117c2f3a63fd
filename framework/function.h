// function.h -- the one shape of user code the framework calls.
//
// Messages, attribute setters, timers, queues and notification handlers all take the argument
// list and the inlet it arrived at (-1 when no inlet is involved) and return a result list,
// which callers without a use for it discard.
#pragma once

#include "framework/atom.h"

#include <functional>

namespace quaddle::mirt {

using function = std::function<atoms(const atoms&, int inlet)>;

} // namespace quaddle::mirt
