// Checks that the header compiles with nothing included before it.
#include "framework/predefined_symbols.h"
#include "framework/predefined_symbols.h" // and that its include guard holds
