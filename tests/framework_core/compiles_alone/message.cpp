// Checks that the header compiles with nothing included before it.
#include "framework/message.h"
#include "framework/message.h" // and that its include guard holds
