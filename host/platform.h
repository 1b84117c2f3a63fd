/*
 * platform.h -- the few platform services the plug-in needs that are not host services.
 *
 * Plain C, C linkage. The host process provides these (the reference host does), so that a
 * host running in virtual time can hand the same clock to everything the plug-in reads.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The monotonic high-resolution counter, in ticks.                                 any thread */
int64_t platform_monotonic_counter(void);
/* Ticks per second of that counter; constant for the life of the process.          any thread */
int64_t platform_monotonic_frequency(void);

#ifdef __cplusplus
} /* extern "C" */
#endif
