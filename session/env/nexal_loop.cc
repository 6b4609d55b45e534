#include "session/env/nexal_loop.h"

#include "base/debug/debug.h"
#include "session/env/nexal_env_record.h"

static bool null_env(const _NexalEnv *env, const char *who)
{
    if (env)
        return false;
    if (herror_gate())
        herror_func(0, 0, "%s: NULL env", who);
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

int nexal_deschedule(_NexalEnv *env, T_sched_func fn, void *arg)
{
    if (null_env(env, "nexal_deschedule"))
        return -1;
    return T_event_desched_e(env->t_env, fn, arg);
}
