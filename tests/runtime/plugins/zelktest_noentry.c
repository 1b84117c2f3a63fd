/* A library without an entry point. */
#include "host/host.h"

int zelktest_noentry_marker(void) { return 1; }
