// Checks that the header compiles with nothing included before it.
#include "framework/object_base.h"
#include "framework/object_base.h" // and that its include guard holds
