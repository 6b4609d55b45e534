// Scheduled calls: one entry per (function, opaque) pair, ordered by the
// absolute due time in milliseconds.
//
// The environment owns the entries, not the store: scheduling a pair that is
// already scheduled moves its entry to the new due time, and a released
// entry is kept as a spare for the next new pair, so that re-arming a
// time-out, putting a periodic call back or a call scheduling itself again
// takes no allocation. A spare is poisoned for the address sanitizer, so a
// stale pointer to a released entry is still caught.
#include <sanitizer/asan_interface.h>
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

// A released entry becomes a spare while there is room, else goes back to
// the allocator.
static void T_sched_release(fwd_env *env, T_sched_event *e)
{
    if (env->sched_spares < T_SCHED_SPARES) {
        ASAN_POISON_MEMORY_REGION(e, sizeof *e);
        env->sched_spare[env->sched_spares++] = e;
        return;
    }
    free(e);
}

// An entry for a new pair: a spare when there is one.
static T_sched_event *T_sched_take(fwd_env *env)
{
    if (env->sched_spares == 0)
        return static_cast<T_sched_event *>(calloc(1, sizeof(T_sched_event)));
    T_sched_event *e = env->sched_spare[--env->sched_spares];
    ASAN_UNPOISON_MEMORY_REGION(e, sizeof *e);
    return e;
}

// The store releases nothing itself (no release function): every entry
// leaves it through this source, which decides where it goes.
int T_sched__store_open(fwd_env *env)
{
    env->sched_spares = 0;
    env->sched = heap_create(T_sched_hash, T_sched_cmp, nullptr);
    return env->sched ? 0 : -1;
}

void T_sched__store_close(fwd_env *env)
{
    if (env->sched) {
        while (void *e = heap_pop(env->sched, nullptr))
            free(e);
        heap_destroy(env->sched);
        env->sched = nullptr;
    }
    while (env->sched_spares > 0) {
        T_sched_event *e = env->sched_spare[--env->sched_spares];
        ASAN_UNPOISON_MEMORY_REGION(e, sizeof *e);
        free(e);
    }
}

double T_event__now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
}

static T_sched_event T_sched_key(void (*fn)(), void *opaque)
{
    T_sched_event key = {};
    key.function = fn;
    key.opaque = opaque;
    return key;
}

// A pair already scheduled keeps its entry, which moves to the new due time
// behind the entries already due then, as a new entry would; its period and
// environment flag change only once the move succeeded, so a failure leaves
// the earlier schedule whole. False when nothing was scheduled.
static bool T_event_do_sched(fwd_env *env, int delay, int period, int envflag, void (*fn)(), void *opaque)
{
    env = T_env__resolve(env);
    if (!env)
        return false;
    if (period < 0) {
        T_EVENT_DEBUG(0, "T_event_do_sched: bad period %d", period);
        return false;
    }
    const T_sched_event key = T_sched_key(fn, opaque);
    auto *e = static_cast<T_sched_event *>(heap_lookup(env->sched, &key, nullptr));
    const bool fresh = !e;
    if (fresh) {
        e = T_sched_take(env);
        if (!e) {
            T_EVENT_DEBUG(-1, "T_event_do_sched: calloc()");
            return false;
        }
        *e = key;
    }
    if (heap_insert(env->sched, T_event__now_ms() + delay, e) != 0) {
        T_EVENT_DEBUG(0, "T_event_do_sched: heap_insert()");
        if (fresh)
            T_sched_release(env, e);
        return false;
    }
    e->period = period;
    e->envflag = envflag;
    return true;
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
    const T_sched_event key = T_sched_key(T_sched_generic(fn), opaque);
    auto *e = static_cast<T_sched_event *>(heap_lookup(env->sched, &key, nullptr));
    if (!e)
        return 0;
    heap_delete(env->sched, e);
    T_sched_release(env, e);
    return 1;
}

int T_event_desched(T_sched_func fn, void *opaque)
{
    return T_event_desched_e(nullptr, fn, opaque);
}

// Scheduling the pair again replaces its entry, so no deschedule comes
// first; only when that fails is the pair descheduled, so that it is never
// left at its earlier due time.
void T_event_resched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque)
{
    if (!T_event_do_sched(env, delay, 0, 0, T_sched_generic(fn), opaque))
        T_event_desched_e(env, fn, opaque);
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
        T_sched_release(env, static_cast<T_sched_event *>(e));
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
// store (and the call may deschedule or re-arm it), a one-shot entry is
// released before the call, and may be taken again by a schedule it makes.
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
                T_sched_release(env, e);
            }
        } else {
            T_sched_release(env, e);
        }
        if (call.envflag)
            reinterpret_cast<T_sched_func_e>(call.function)(env, call.opaque);
        else
            reinterpret_cast<T_sched_func>(call.function)(call.opaque);
        ran = true;
    }
    return ran;
}
