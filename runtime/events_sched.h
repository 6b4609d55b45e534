// Scheduled calls as the loop's turn sees them.
#pragma once

#include "runtime/events.h"

// Milliseconds of the monotonic clock: a step of the wall clock neither
// stalls nor bursts the scheduled calls.
double T_event_now_ms();

T_sched_store *T_sched_store_create();
void T_sched_store_destroy(T_sched_store *store);
// The earliest due time; false when nothing is scheduled.
bool T_sched_store_top(T_sched_store *store, double *due);
// Runs every call due at `now`; true when any ran.
bool T_sched_run_due(fwd_env *env, double now);
