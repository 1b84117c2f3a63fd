// Checks that the header compiles with nothing included before it.
#include "framework/attribute_base.h"
#include "framework/attribute_base.h" // and that its include guard holds
