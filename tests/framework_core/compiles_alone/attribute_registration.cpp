// Checks that the header compiles with nothing included before it.
#include "framework/attribute_registration.h"
#include "framework/attribute_registration.h" // and that its include guard holds
