// attribute_styles.h -- the inspector style the host expects for each attribute style code.
//
// Built at load, like the predefined symbols. Code 0 means "no style" and is never looked up;
// code 8 (time attributes) has no entry.
#ifndef QUADDLE_MIRT_ATTRIBUTE_STYLES_H
#define QUADDLE_MIRT_ATTRIBUTE_STYLES_H

#include "framework/symbol.h"

#include <cstdint>
#include <unordered_map>

namespace quaddle::mirt {

// Invariant: holds codes 1-7 and 9 from load on; a lookup of any other code adds that code
// with the empty symbol (see attribute_style_symbol).
inline std::unordered_map<int32_t, symbol> attribute_styles{
    {1, symbol{"text"}}, {2, symbol{"onoff"}}, {3, symbol{"enum"}}, {4, symbol{"enumindex"}},
    {5, symbol{"rect"}}, {6, symbol{"font"}},  {7, symbol{"file"}}, {9, symbol{"rgba"}},
};

// The style symbol of a code; the empty symbol for a code without an entry, which is then
// recorded with that value. Main thread only (a lookup may insert).
inline symbol attribute_style_symbol(int32_t code) { return attribute_styles[code]; }

} // namespace quaddle::mirt

#endif // QUADDLE_MIRT_ATTRIBUTE_STYLES_H
