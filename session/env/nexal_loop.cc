/*
 * Forwards each call to the environment's event loop `env->t_env`. Every entry first checks for a
 * null environment, which gives a debug line and -1. The socket calls also accept only the kinds
 * `NEXAL_SOCKET_READ` to `NEXAL_SOCKET_EXCEPTION`; any other kind sets errno `NEXAL_ERR_BAD_ATTR`.
 */
#include "session/env/nexal_loop.h"

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"

// True, after a debug line naming the caller, when there is no environment.
static bool null_env(const _NexalEnv *env, const char *who)
{
    if (env)
        return false;
    TD_DEBUG_LINE(0, "%s: NULL env", who);
    return true;
}

int nexal_mainloop(_NexalEnv *env)
{
    if (null_env(env, "nexal_mainloop"))
        return -1;
    return T_event_mainloop_e(env->t_env);
}

int nexal_schedule(_NexalEnv *env, int delay_ms, T_sched_func fn, void *arg)
{
    if (null_env(env, "nexal_schedule"))
        return -1;
    T_event_sched_e(env->t_env, delay_ms, fn, arg);
    return 0;
}

int nexal_periodic_schedule(_NexalEnv *env, int period_ms, T_sched_func fn, void *arg)
{
    if (null_env(env, "nexal_periodic_schedule"))
        return -1;
    T_event_periodic_sched_e(env->t_env, period_ms, fn, arg);
    return 0;
}

int nexal_deschedule(_NexalEnv *env, T_sched_func fn, void *arg)
{
    if (null_env(env, "nexal_deschedule"))
        return -1;
    return T_event_desched_e(env->t_env, fn, arg);
}

static bool known_kind(int kind, const char *who)
{
    // Only the three kinds 1, 2 and 3 pass, so the if/else chains below can treat anything that is
    // not read or write as exception.
    if (kind >= NEXAL_SOCKET_READ && kind <= NEXAL_SOCKET_EXCEPTION)
        return true;
    TD_DEBUG_LINE(0, "Unknown event in %s (%d)", who, kind);
    nexal_set_errno(NEXAL_ERR_BAD_ATTR);
    return false;
}

int nexal_set_socket_event(_NexalEnv *env, int kind, int fd, T_io_func fn, void *arg)
{
    if (null_env(env, "nexal_set_socket_event") || !known_kind(kind, "nexal_set_socket_event"))
        return -1;
    // Removing first makes a set replace an earlier event of that kind on fd instead of adding a
    // second one. The removal repeats the checks, which have already passed here.
    nexal_del_socket_event(env, kind, fd);
    if (kind == NEXAL_SOCKET_READ)
        T_event_set_socket_e(env->t_env, fd, fn, arg);
    else if (kind == NEXAL_SOCKET_WRITE)
        T_event_set_out_socket_e(env->t_env, fd, fn, arg);
    else
        T_event_set_exception_socket_e(env->t_env, fd, fn, arg);
    return 0;
}

int nexal_del_socket_event(_NexalEnv *env, int kind, int fd)
{
    if (null_env(env, "nexal_del_socket_event") || !known_kind(kind, "nexal_del_socket_event"))
        return -1;
    if (kind == NEXAL_SOCKET_READ)
        T_event_del_socket_e(env->t_env, fd);
    else if (kind == NEXAL_SOCKET_WRITE)
        T_event_del_out_socket_e(env->t_env, fd);
    else
        T_event_del_exception_socket_e(env->t_env, fd);
    return 0;
}
