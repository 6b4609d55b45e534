// Scheduled calls: one entry per (function, opaque) pair, ordered by the
// absolute due time in milliseconds.
#include <stdlib.h>
#include <time.h>

#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"
#include "runtime/loop/internal/events_sched.h"

// Entries are equal when function and opaque are; the hash is
// h ^ (h >> 7) with h = (opaque >> 2) ^ function, in 32 bits.
static unsigned int T_sched_hash(const void *key, intptr_t)
{
    auto *e = static_cast<const T_sched_event *>(key);
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->opaque) >> 2) ^
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->function));
    return h ^ (h >> 7);
}

static int T_sched_cmp(const void *stored, const void *searched, intptr_t)
{
    auto *a = static_cast<const T_sched_event *>(stored);
    auto *b = static_cast<const T_sched_event *>(searched);
    return a->function == b->function && a->opaque == b->opaque ? 0 : 1;
}

heap_t *T_sched__store_create()
{
    return heap_create(T_sched_hash, T_sched_cmp, free);
}

double T_event__now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
}

static void T_event_do_sched(fwd_env *env, int delay, int period, int envflag, void (*fn)(), void *opaque)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    if (period < 0) {
        T_EVENT_DEBUG(0, "T_event_do_sched: bad period %d", period);
        return;
    }
    auto *e = static_cast<T_sched_event *>(calloc(1, sizeof(T_sched_event)));
    if (!e) {
        T_EVENT_DEBUG(-1, "T_event_do_sched: calloc()");
        return;
    }
    e->period = period;
    e->envflag = envflag;
    e->function = fn;
    e->opaque = opaque;
    if (heap_insert(env->sched, T_event__now_ms() + delay, e) != 0) {
        T_EVENT_DEBUG(0, "T_event_do_sched: heap_insert()");
        free(e);
    }
}

template <typename F> static void (*T_sched_generic(F fn))()
{
    return reinterpret_cast<void (*)()>(fn);
}

void T_event_sched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque)
{
    T_event_do_sched(env, delay, 0, 0, T_sched_generic(fn), opaque);
}

void T_event_sched(int delay, T_sched_func fn, void *opaque)
{
    T_event_sched_e(nullptr, delay, fn, opaque);
}

void T_event_sched_ef(fwd_env *env, int delay, T_sched_func_e fn, void *opaque)
{
    T_event_do_sched(env, delay, 0, 1, T_sched_generic(fn), opaque);
}

void T_event_periodic_sched_e(fwd_env *env, int period, T_sched_func fn, void *opaque)
{
    T_event_do_sched(env, period, period, 0, T_sched_generic(fn), opaque);
}

void T_event_periodic_sched(int period, T_sched_func fn, void *opaque)
{
    T_event_periodic_sched_e(nullptr, period, fn, opaque);
}

int T_event_desched_e(fwd_env *env, T_sched_func fn, void *opaque)
{
    env = T_env__resolve(env);
    if (!env)
        return 0;
    T_sched_event key = {};
    key.function = T_sched_generic(fn);
    key.opaque = opaque;
    return heap_delete(env->sched, &key);
}

int T_event_desched(T_sched_func fn, void *opaque)
{
    return T_event_desched_e(nullptr, fn, opaque);
}

void T_event_resched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque)
{
    T_event_desched_e(env, fn, opaque);
    T_event_sched_e(env, delay, fn, opaque);
}

void T_event_resched(int delay, T_sched_func fn, void *opaque)
{
    T_event_resched_e(nullptr, delay, fn, opaque);
}

T_sched_event *T_event_top()
{
    if (!g_env)
        return nullptr;
    return static_cast<T_sched_event *>(heap_top(g_env->sched, nullptr));
}

void T_event_clear_all_sched_e(fwd_env *env)
{
    env = T_env__resolve(env);
    if (!env)
        return;
    while (void *e = heap_pop(env->sched, nullptr))
        free(e);
}

void T_event_clear_all_sched()
{
    T_event_clear_all_sched_e(nullptr);
}

void T_iter_sched_events(fwd_env *env, void (*fn)(T_sched_event *entry, double due))
{
    env = T_env__resolve(env);
    if (!env)
        return;
    heap_iterator *it = heap_iterator_create(env->sched);
    if (!it)
        return;
    double due;
    while (void *e = heap_iterator_next(it, &due))
        fn(static_cast<T_sched_event *>(e), due);
    heap_iterator_destroy(it);
}

// Every call due at the start of the turn runs in this turn, in due order,
// against the one frozen `now`; calls they schedule get a later due time and
// wait for a later turn. The entry's fields are copied before the call and
// the entry is not touched after it: a periodic entry is already back in the
// store (and the call may deschedule or replace it), a one-shot entry is
// released before the call.
bool T_sched__run_due(fwd_env *env, double now)
{
    bool ran = false;
    double *due;
    while ((due = heap_top_prior(env->sched)) && *due <= now) {
        auto *e = static_cast<T_sched_event *>(heap_pop(env->sched, nullptr));
        T_sched_event call = *e;
        if (call.period != 0) {
            if (heap_insert(env->sched, now + call.period, e) != 0) {
                T_EVENT_DEBUG(0, "T_event_do_sched: heap_insert()");
                free(e);
            }
        } else {
            free(e);
        }
        if (call.envflag)
            reinterpret_cast<T_sched_func_e>(call.function)(env, call.opaque);
        else
            reinterpret_cast<T_sched_func>(call.function)(call.opaque);
        ran = true;
    }
    return ran;
}
