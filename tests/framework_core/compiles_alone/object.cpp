// Checks that the header compiles with nothing included before it.
#include "framework/object.h"
#include "framework/object.h" // and that its include guard holds
