// Checks that the header compiles with nothing included before it.
#include "framework/attribute_styles.h"
#include "framework/attribute_styles.h" // and that its include guard holds
