// Checks that the header compiles with nothing included before it.
#include "framework/symbol.h"
#include "framework/symbol.h" // and that its include guard holds
