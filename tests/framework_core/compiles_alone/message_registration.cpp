// Checks that the header compiles with nothing included before it.
#include "framework/message_registration.h"
#include "framework/message_registration.h" // and that its include guard holds
