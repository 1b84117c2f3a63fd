// Checks that the header compiles with nothing included before it.
#include "framework/ui_callbacks.h"
#include "framework/ui_callbacks.h" // and that its include guard holds
