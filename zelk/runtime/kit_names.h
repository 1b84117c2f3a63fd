// kit_names.h -- zelk's runtime is built on the host kit: inside it, the kit's names need no
// prefix.
#pragma once

namespace host_kit {}

namespace zelk::detail {
using namespace host_kit;
} // namespace zelk::detail
