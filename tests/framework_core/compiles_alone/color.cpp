// Checks that the header compiles with nothing included before it.
#include "framework/color.h"
#include "framework/color.h" // and that its include guard holds
