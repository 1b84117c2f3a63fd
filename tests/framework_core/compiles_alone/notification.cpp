// Checks that the header compiles with nothing included before it.
#include "framework/notification.h"
#include "framework/notification.h" // and that its include guard holds
