/*
 * Builds events from a condition variable and a state record guarded by a mutex: the event's own
 * for private events, or one shared mutex created on first use for events from MtEventCreate.
 * MtEventSet, MtEventWait and MtEventReset take that mutex themselves, while the Locked variants
 * expect the caller to hold it through MtEventLock. A manual set stays signalled until reset, an
 * auto set lets one waiter through and clears, and the two pulses wake waiters without leaving the
 * event signalled. Waits run against a monotonic deadline and loop until a signal, a pulse, a
 * timeout or an error ends them.
 */
#include "runtime/thread/mt_event.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/os/internal/rt_debug.h"
#include "runtime/thread/mt_mutex.h"

static MtMutex *event_mutex;

static MtMutex *lock_of(MtEvent *e)
{
    // Events without a mutex of their own use the shared one.
    return e->mutex != nullptr ? e->mutex : __atomic_load_n(&event_mutex, __ATOMIC_ACQUIRE);
}

static bool ensure_event_mutex()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished mutex.
    if (__atomic_load_n(&event_mutex, __ATOMIC_ACQUIRE) != nullptr)
        return true;
    if (MtIntMutexLock() != 0)
        return false;
    // Checked again under the internal lock, since another thread may have created the mutex
    // between the first check and the lock.
    if (event_mutex == nullptr)
        __atomic_store_n(&event_mutex, MtMutexCreate(nullptr), __ATOMIC_RELEASE);
    MtIntMutexUnLock();
    return event_mutex != nullptr;
}

static MtEvent *new_event(MtMutex *mutex)
{
    MtEvent *e = static_cast<MtEvent *>(calloc(1, sizeof(MtEvent)));
    // Any failure frees both blocks; freeing a NULL one is harmless.
    MtEventState *st = static_cast<MtEventState *>(calloc(1, sizeof(MtEventState)));
    pthread_condattr_t attr;
    bool ok = e != nullptr && st != nullptr && pthread_condattr_init(&attr) == 0;
    if (ok) {
        // Deadlines run on the monotonic clock, so a change of the time of day
        // neither shortens nor stretches a wait.
        ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
             pthread_cond_init(&st->cond, &attr) == 0;
        // The attribute is no longer needed once the condition variable exists, and is destroyed
        // whether or not that creation succeeded.
        pthread_condattr_destroy(&attr);
    }
    if (!ok) {
        free(e);
        free(st);
        return nullptr;
    }
    e->state = st;
    e->mutex = mutex;
    return e;
}

MtEvent *MtEventCreate(const char *name)
{
    // Named events are refused, and the shared mutex must exist before any event can rely on it.
    if (name != nullptr || !ensure_event_mutex())
        return nullptr;
    return new_event(nullptr);
}

MtEvent *MtEventCreatePrivate(int flags)
{
    // A private event's mutex must stay inside the process, so file-locked and machine-wide flags
    // are refused.
    if (flags & (MT_MUTEX_FILE_LOCKED | MT_MUTEX_MACHINE_WIDE)) {
        RT_ERROR(0, "%s: Invalid mutex flags combination %x\n", "MtEventCreatePrivate", flags);
        return nullptr;
    }
    MtMutex *m = MtMutexCreateInPathWithName("MtEventCreatePrivate", nullptr, flags);
    if (m == nullptr) {
        RT_ERROR(0, "%s: failed to create Mutex\n", "MtEventCreatePrivate");
        return nullptr;
    }
    MtEvent *e = new_event(m);
    if (e == nullptr) {
        RT_ERROR(0, "%s: failed to create Event\n", "MtEventCreatePrivate");
        // Destroying the mutex when the event cannot be built leaves nothing behind.
        MtMutexDestroy(m);
    }
    return e;
}

int MtEventLock(MtEvent *e)
{
    if (e == nullptr)
        return -1;
    return MtMutexLock(lock_of(e));
}

int MtEventUnLock(MtEvent *e)
{
    if (e == nullptr)
        return -1;
    return MtMutexUnLock(lock_of(e));
}

int MtEventSetLocked(MtEvent *e, int how)
{
    if (e == nullptr)
        return -1;
    MtEventState *st = e->state;
    switch (how) {
    case MT_EVENT_MANUAL:
        // Manual stays signalled and wakes every waiter; each later wait also passes until a
        // reset.
        st->manual = 1;
        st->signalled = 1;
        return pthread_cond_broadcast(&st->cond) == 0 ? 0 : -1;
    case MT_EVENT_AUTO:
        // Auto wakes one waiter, and take_signal clears the signal for whichever waiter takes it
        // first.
        st->manual = 0;
        st->signalled = 1;
        return pthread_cond_signal(&st->cond) == 0 ? 0 : -1;
    case MT_EVENT_PULSE_ONE:
        st->manual = 0;
        st->signalled = 0;
        // wake_one counts pending single releases and never exceeds the waiters, so with no one
        // waiting the pulse is lost; e.g. two waiters and three pulses leave wake_one at 2.
        if (st->wake_one < st->waiters)
            st->wake_one++;
        return pthread_cond_signal(&st->cond) == 0 ? 0 : -1;
    case MT_EVENT_PULSE_ALL:
        st->manual = 0;
        st->signalled = 0;
        // Waiters compare this counter with the value they saved, so all current waiters wake
        // while later ones do not.
        st->pulse_gen++;
        return pthread_cond_broadcast(&st->cond) == 0 ? 0 : -1;
    default:
        // An unknown mode changes nothing and still reports success.
        return 0;
    }
}

int MtEventSet(MtEvent *e, int how)
{
    if (MtEventLock(e) != 0)
        return -1;
    int rc = MtEventSetLocked(e, how);
    MtEventUnLock(e);
    return rc;
}

static struct timespec deadline_after(int ms)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Traced: at 5.9 s with ms 250, tv_nsec becomes 1.15e9, so one second is carried to give 6 s
    // and 0.15e9 ns.
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Takes the signal when there is one: 0, and an event that is not manual
// is cleared.
static bool take_signal(MtEventState *st)
{
    if (!st->signalled)
        return false;
    if (!st->manual)
        st->signalled = 0;
    return true;
}

int MtEventWaitLocked(MtEvent *e, int ms)
{
    if (e == nullptr)
        return -1;
    MtEventState *st = e->state;
    if (take_signal(st))
        return 0;
    // A zero timeout only polls, returning 1 when there is no signal; a negative one waits without
    // a deadline.
    if (ms == 0)
        return 1;
    MtMutex *m = lock_of(e);
    struct timespec deadline = deadline_after(ms < 0 ? 0 : ms);
    // The pulse generation is saved before waiting, so any pulse-all after this point releases
    // this waiter.
    unsigned long long gen = st->pulse_gen;
    // The condition wait gives the system mutex up behind the handle's back:
    // a recursive handle is marked free meanwhile and restored afterwards.
    pthread_t owner = m->owner.load(std::memory_order_relaxed);
    int depth = m->depth;
    if (m->recursive) {
        m->owner.store(0, std::memory_order_relaxed);
        m->depth = 0;
    }
    // Counting waiters bounds how many pulse-one releases can be pending.
    st->waiters++;
    int result;
    for (;;) {
        int rc = ms < 0 ? pthread_cond_wait(&st->cond, m->os_mutex)
                        : pthread_cond_timedwait(&st->cond, m->os_mutex, &deadline);
        // After every wakeup, spurious ones included, a signal or a new generation wins first,
        // then a pending pulse-one, and only then a timeout, so a release that lands with the
        // timeout still counts as success.
        if (take_signal(st) || st->pulse_gen != gen) {
            result = 0;
            break;
        }
        if (st->wake_one > 0) {
            st->wake_one--;
            result = 0;
            break;
        }
        // EAGAIN is treated like a timeout.
        if (rc == ETIMEDOUT || rc == EAGAIN) {
            result = 1;
            break;
        }
        // A plain or interrupted wakeup with nothing to take goes around the loop again.
        if (rc != 0 && rc != EINTR) {
            result = -1;
            break;
        }
    }
    st->waiters--;
    // Releases left over when a waiter leaves by timeout are dropped rather than passed to future
    // waiters; e.g. one waiter timing out with wake_one 1 leaves 0.
    if (st->wake_one > st->waiters)
        st->wake_one = st->waiters;
    if (m->recursive) {
        m->owner.store(owner, std::memory_order_relaxed);
        m->depth = depth;
    }
    return result;
}

int MtEventWait(MtEvent *e, int ms)
{
    if (MtEventLock(e) != 0)
        return -1;
    int rc = MtEventWaitLocked(e, ms);
    MtEventUnLock(e);
    return rc;
}

int MtEventReset(MtEvent *e)
{
    if (MtEventLock(e) != 0)
        return -1;
    // Clearing manual too means the next set chooses the mode afresh; pending pulses are left as
    // they are.
    e->state->manual = 0;
    e->state->signalled = 0;
    MtEventUnLock(e);
    return 0;
}

void MtEventDestroy(MtEvent *e)
{
    if (e == nullptr)
        return;
    // No thread may still be waiting on or holding the event; an event on the shared mutex has a
    // NULL mutex field, and the shared mutex survives.
    pthread_cond_destroy(&e->state->cond);
    free(e->state);
    MtMutexDestroy(e->mutex);
    free(e);
}

void __MtEventCleanup()
{
    MtIntMutexLock();
    // The pointer is swapped out under the internal lock and destroyed outside it; a later
    // MtEventCreate builds a new shared mutex through ensure_event_mutex.
    MtMutex *m = __atomic_exchange_n(&event_mutex, nullptr, __ATOMIC_ACQ_REL);
    MtIntMutexUnLock();
    MtMutexDestroy(m);
}
