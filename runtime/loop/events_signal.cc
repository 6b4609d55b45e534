// Signals of an environment: blocked in the process except while the loop
// waits, so their handlers never interrupt a callback.
#include <pthread.h>
#include <string.h>

#include "runtime/loop/internal/events_backend.h"

int fwsetsignal(int sig, T_signal_func handler, int flags)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = flags;
    return sigaction(sig, &sa, nullptr);
}

int T_event_set_signal_e(fwd_env *env, int sig, T_signal_func handler, int flags)
{
    env = T_env__resolve(env);
    if (!env || sigaddset(&env->sigset, sig) != 0)
        return -1;
    pthread_sigmask(SIG_BLOCK, &env->sigset, nullptr);
    return fwsetsignal(sig, handler, flags) == 0 ? 0 : -1;
}

int T_event_set_signal(int sig, T_signal_func handler, int flags)
{
    return T_event_set_signal_e(nullptr, sig, handler, flags);
}

// The removed signal gets its default disposition back and is unblocked
// again, as it was before the environment took it; the environment's other
// signals stay blocked.
int T_event_del_signal_e(fwd_env *env, int sig)
{
    env = T_env__resolve(env);
    if (!env || sigdelset(&env->sigset, sig) != 0)
        return -1;
    if (fwsetsignal(sig, SIG_DFL, 0) != 0)
        return -1;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    return 0;
}

int T_event_del_signal(int sig)
{
    return T_event_del_signal_e(nullptr, sig);
}
