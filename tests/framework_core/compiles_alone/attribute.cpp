// Checks that the header compiles with nothing included before it.
#include "framework/attribute.h"
#include "framework/attribute.h" // and that its include guard holds
