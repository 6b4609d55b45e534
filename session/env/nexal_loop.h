// The environment's event loop and its scheduled calls.
#pragma once

#include "runtime/loop/events.h"

struct _NexalEnv;

// Runs the environment's event loop until nothing is left to wait for; its
// result, or -1 for a null environment.
int nexal_mainloop(_NexalEnv *env);
// Calls fn(arg) once after delay_ms milliseconds (0: on the next loop turn);
// 0, or -1 for a null environment.
int nexal_schedule(_NexalEnv *env, int delay_ms, T_sched_func fn, void *arg);
// Removes the pending calls of fn with arg; the loop's result, or -1 for a
// null environment.
int nexal_deschedule(_NexalEnv *env, T_sched_func fn, void *arg);
