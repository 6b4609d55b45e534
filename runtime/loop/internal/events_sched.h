// Scheduled calls as the loop's turn sees them.
#pragma once

#include "runtime/loop/events.h"

// Milliseconds of the monotonic clock: a step of the wall clock neither
// stalls nor bursts the scheduled calls.
double T_event__now_ms();

// The store of scheduled calls, keyed by (function, opaque): 0, or -1
// when it cannot be made (the line is the caller's).
int T_sched__store_open(fwd_env *env);
// Releases the store, every entry in it and the spare entries.
void T_sched__store_close(fwd_env *env);
// Runs every call due at `now`; true when any ran.
bool T_sched__run_due(fwd_env *env, double now);
