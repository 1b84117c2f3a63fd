// Checks that the header compiles with nothing included before it.
#include "framework/atom.h"
#include "framework/atom.h" // and that its include guard holds
