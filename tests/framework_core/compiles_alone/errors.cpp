// Checks that the header compiles with nothing included before it.
#include "framework/errors.h"
#include "framework/errors.h" // and that its include guard holds
