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
// Calls fn(arg) every period_ms milliseconds; 0, or -1 for a null environment.
int nexal_periodic_schedule(_NexalEnv *env, int period_ms, T_sched_func fn, void *arg);
// Removes the pending calls of fn with arg; the loop's result, or -1 for a
// null environment.
int nexal_deschedule(_NexalEnv *env, T_sched_func fn, void *arg);

// Kinds of socket events.
enum : int { NEXAL_SOCKET_READ = 1, NEXAL_SOCKET_WRITE = 2, NEXAL_SOCKET_EXCEPTION = 3 };
// Calls fn(fd, arg) when the socket is ready for the kind, replacing an event
// of that kind; 0, or -1 for a null environment or another kind (errno 10).
int nexal_set_socket_event(_NexalEnv *env, int kind, int fd, T_io_func fn, void *arg);
int nexal_del_socket_event(_NexalEnv *env, int kind, int fd);
