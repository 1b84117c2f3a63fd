// Checks that the header compiles with nothing included before it.
#include "framework/ui_operator_base.h"
#include "framework/ui_operator_base.h" // and that its include guard holds
