// Checks that the header compiles with nothing included before it.
#include "framework/function.h"
#include "framework/function.h" // and that its include guard holds
