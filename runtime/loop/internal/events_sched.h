// Scheduled calls as the loop's turn sees them.
#pragma once

#include "runtime/loop/events.h"

// Milliseconds of the monotonic clock: a step of the wall clock neither
// stalls nor bursts the scheduled calls.
double T_event__now_ms();

// The store of scheduled calls, keyed by (function, opaque).
heap_t *T_sched__store_create();
// Runs every call due at `now`; true when any ran.
bool T_sched__run_due(fwd_env *env, double now);
