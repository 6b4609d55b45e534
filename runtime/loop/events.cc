// Environments and one turn of the loop.
#include "runtime/loop/events.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"
#include "runtime/loop/internal/events_sched.h"
#include "runtime/loop/internal/trigger_ctx.h"

fwd_env *g_env;

// Counts calls to T_event_mainloop so that only the first one reads FW_DEBUG_EVENT, and the debug
// signal handler is installed at most once per process.
static int g_mainloop_calls;

// Opens the schedule store, the event table and the backends in that order. A failure closes what
// was already opened, in reverse order, so the caller gets -1 with nothing left open.
int T_env_new(fwd_env *env)
{
    if (!env)
        return -1;
    T_EVENT_TOPIC(0, "T_env_new: entering ");
    if (T_sched__store_open(env) != 0) {
        T_EVENT_ERROR(-1, "T_env_new: heap_create failed");
        return -1;
    }
    if (T_event__table_create(env) != 0) {
        T_EVENT_ERROR(-1, "T_env_new: hash_create for events_hash failed");
        T_sched__store_close(env);
        return -1;
    }
    sigemptyset(&env->sigset);
    T_event__backend_choose();
    if (T_event__backends_open(env) != 0) {
        T_event__table_destroy(env);
        T_sched__store_close(env);
        return -1;
    }
    // The trigger socket pair starts as -1, which T_trigger_close_socket and
    // T_event__trigger_destroy_ctx read as no pair open.
    env->trigger_rd = -1;
    env->trigger_wr = -1;
    return 0;
}

void T_env_destroy(fwd_env *env)
{
    if (!env)
        return;
    T_EVENT_DEBUG(0, "T_env_destroy: env 0x%lx ", reinterpret_cast<unsigned long>(env));
    // The trigger context and its socket pair go first, then the schedule, the backends and the
    // table. The fwd_env itself is only emptied; freeing it is left to fwd_env_destroy.
    T_event__trigger_destroy_ctx(env);
    T_sched__store_close(env);
    T_event__backends_close(env);
    T_event__table_destroy(env);
    sigemptyset(&env->sigset);
}

fwd_env *fwd_env_init()
{
    // Zeroed, so the fields T_env_new leaves alone (hooks, tctx, trigger_users) start null or
    // zero.
    auto *env = static_cast<fwd_env *>(calloc(1, sizeof(fwd_env)));
    if (!env) {
        T_EVENT_ERROR(-1, "fwd_env_init: calloc failed");
        return nullptr;
    }
    if (T_env_new(env) != 0) {
        T_EVENT_ERROR(0, "fwd_env_init: T_env_new failed, freeing allocated  FWD_ENV");
        free(env);
        return nullptr;
    }
    // Set only after T_env_new succeeds; it marks the environment as heap-owned so that
    // fwd_env_destroy frees it.
    env->allocated = 1;
    return env;
}

void fwd_env_destroy(fwd_env *env)
{
    if (!env)
        return;
    T_EVENT_DEBUG(0, "fwd_env_destroy: env 0x%lx (alloced = %d)", reinterpret_cast<unsigned long>(env),
                  env->allocated);
    T_env_destroy(env);
    // An environment not made by fwd_env_init is only emptied, because its storage belongs to the
    // caller.
    if (env->allocated != 1)
        return;
    T_EVENT_DEBUG(0, "do_fwd_env_destroy:  really destroy 0x%lx", reinterpret_cast<unsigned long>(env));
    // Clearing the default lets T_env__resolve build a fresh one later instead of handing out
    // freed memory.
    if (env == g_env)
        g_env = nullptr;
    free(env);
}

// A null env means the default environment, made on first use. The result is null only when that
// creation fails.
fwd_env *T_env__resolve(fwd_env *env)
{
    if (env)
        return env;
    if (!g_env)
        g_env = fwd_env_init();
    return g_env;
}

static void T_event_call_hook(T_hook_func fn, void *opaque)
{
    if (fn)
        fn(opaque);
}

void T_event__call_post_poll(fwd_env *env)
{
    T_event_call_hook(env->post_poll, env->post_poll_opaque);
}

int T_event_register_pre_poll_handler_e(fwd_env *env, T_hook_func fn, void *opaque)
{
    env = T_env__resolve(env);
    // One pre-poll hook per environment: a second registration returns -1 rather than replacing
    // the first.
    if (!env || env->pre_poll)
        return -1;
    env->pre_poll = fn;
    env->pre_poll_opaque = opaque;
    return 0;
}

int T_event_register_post_poll_handler_e(fwd_env *env, T_hook_func fn, void *opaque)
{
    env = T_env__resolve(env);
    if (!env || env->post_poll)
        return -1;
    env->post_poll = fn;
    env->post_poll_opaque = opaque;
    return 0;
}

// The wait time for an earliest due time `due`: a hair above the distance,
// so that the call is due when the wait ends; an immediate poll when the
// call is due already.
static double T_event_wait_for(double due, double now)
{
    // Example: due 105.0 and now 100.0 give 5.000001 ms; due 99.0 gives 0.000001. A due call
    // therefore yields a tiny but nonzero wait, which T_event_mainloop_iter treats as a timed poll
    // rather than as nothing scheduled.
    double d = due - now;
    return d > 0 ? d + 0.000001 : 0.000001;
}

// Runs the due calls and the pre-poll hook; the wait time in milliseconds,
// 0.0 when nothing is scheduled.
static double T_event_prepare(fwd_env *env)
{
    double now = T_event__now_ms();
    bool ran = T_sched__run_due(env, now);
    double wait = 0.0;
    if (double *due = heap_top_prior(env->sched)) {
        // The calls that ran took time, so the clock is read again before the distance is
        // measured.
        if (ran)
            now = T_event__now_ms();
        wait = T_event_wait_for(*due, now);
    }
    if (env->pre_poll) {
        T_event_call_hook(env->pre_poll, env->pre_poll_opaque);
        // The hook may have scheduled calls, so the earliest due time is looked up again.
        if (double *due = heap_top_prior(env->sched))
            wait = T_event_wait_for(*due, T_event__now_ms());
    }
    return wait;
}

double T_event_poll(fwd_env *env)
{
    env = T_env__resolve(env);
    if (!env)
        return -1.0;
    return T_event_prepare(env);
}

// A failed wait leaves the loop unusable: the descriptors it watched are
// closed so that their owners see them fail.
static void T_event_close_watched(fwd_env *env)
{
    for (uint32_t fd = 0; fd <= env->max_fd && fd < HV_FD_SETSIZE; fd++) {
        int ifd = static_cast<int>(fd);
        if (T_event__bit(env, ifd, T_EVENT_IN) || T_event__bit(env, ifd, T_EVENT_OUT) ||
            T_event__bit(env, ifd, T_EVENT_EXP)) {
            if (close(ifd) != 0)
                T_EVENT_DEBUG(-1, "T_event_mainloop_iter: close(%d)", ifd);
        }
    }
}

int T_event_mainloop_iter(fwd_env *env)
{
    env = T_env__resolve(env);
    if (!env)
        return -1;
    double wait = T_event_prepare(env);
    // With nothing scheduled and nothing registered, no wait could ever end. The turn returns 0,
    // which stops T_event_mainloop_e.
    if (wait == 0.0 && env->registered == 0)
        return 0;
    T_event_epoll_report();
    struct timespec timeout;
    // Stays null when nothing is scheduled, so the backend gets no time limit.
    const struct timespec *tp = nullptr;
    if (wait != 0.0) {
        // Example: a wait of 2500.5 ms gives sec 2 and usec 500500, so tv_nsec is 500500000. A
        // wait of 0.000001 gives a zero timeout, which is an immediate poll.
        double sec = trunc(wait / 1000);
        double usec = trunc((wait - sec * 1000) * 1000);
        timeout.tv_sec = static_cast<time_t>(sec);
        timeout.tv_nsec = static_cast<long>(usec) * 1000;
        tp = &timeout;
    }
    if (T_event__backend_get()->wait(env, tp) < 0) {
        T_event_close_watched(env);
        return -1;
    }
    return 1;
}

int T_event_mainloop_e(fwd_env *env)
{
    int rc;
    // Repeats while turns return 1; stops on 0 (nothing left to wait for) or -1 (failed wait).
    do {
        rc = T_event_mainloop_iter(env);
    } while (rc > 0);
    T_EVENT_DEBUG(0, "T_event_mainloop_e: T_event_mainloop_iter returns %d", rc);
    return rc;
}

int T_event_mainloop()
{
    fwd_env *env = T_env__resolve(nullptr);
    if (!env)
        return -1;
    if (g_mainloop_calls++ == 0 && getenv("FW_DEBUG_EVENT"))
        T_event_set_signal(4, T_debug_g, 0);
    return T_event_mainloop_e(env);
}

const sigset_t *T_event__wait_mask(const fwd_env *env, sigset_t *mask)
{
    // An environment that handles no signal waits with the mask as it is, so
    // a turn costs no extra call to read it.
    if (sigisemptyset(&env->sigset))
        return nullptr;
    // Starts from the thread's current mask and unblocks only the signals this environment
    // handles. Example: with SIGINT and SIGTERM blocked and SIGINT handled, the wait blocks only
    // SIGTERM.
    pthread_sigmask(SIG_SETMASK, nullptr, mask);
    for (int sig = 1; sig < NSIG; sig++) {
        if (sigismember(&env->sigset, sig) == 1)
            sigdelset(mask, sig);
    }
    return mask;
}

void T_event__deliver_pending(const fwd_env *env)
{
    if (sigisemptyset(&env->sigset))
        return;
    // The mask calls and any handler they run may change errno, so the caller's value is restored
    // on the way out.
    const int saved = errno;
    sigset_t due;
    // Intersects the pending signals with the handled set; signals the environment does not handle
    // stay pending and untouched.
    if (sigpending(&due) == 0 && sigandset(&due, &due, &env->sigset) == 0 && !sigisemptyset(&due)) {
        // Unblocking a pending signal runs its handler before the call
        // returns; the set is blocked again at once.
        sigset_t before;
        pthread_sigmask(SIG_UNBLOCK, &due, &before);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    errno = saved;
}
