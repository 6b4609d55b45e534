// Events: a mutex, a condition and a signalled flag, set in one of four
// modes. Waits return 0 when signalled, 1 when the time elapsed, -1 on
// failure; ms = -1 waits without limit.
#pragma once

#include <pthread.h>

struct MtMutex;

// How MtEventSet signals.
enum : int {
    MT_EVENT_MANUAL = 1,    // stays signalled until reset; wakes all waiters
    MT_EVENT_AUTO = 2,      // signalled until the first successful wait
    MT_EVENT_PULSE_ONE = 3, // wakes one current waiter, stays unsignalled
    MT_EVENT_PULSE_ALL = 4, // wakes every current waiter, stays unsignalled
};

// Besides the flags, the state counts its waiters and the pulses sent to
// them: a wait only ends on a signal, a pulse or its deadline, never on a
// bare wake-up of the condition. Guarded by the event's lock.
struct MtEventState {
    int manual;
    int signalled;
    pthread_cond_t cond;
    unsigned waiters;
    unsigned wake_one;
    unsigned long long pulse_gen;
};

struct MtEvent {
    MtEventState *state;
    void *shm_handle;
    MtMutex *mutex;
};

MtEvent *MtEventCreate(const char *name);
MtEvent *MtEventCreatePrivate(int flags);
int MtEventSet(MtEvent *e, int how);
int MtEventSetLocked(MtEvent *e, int how);
int MtEventWait(MtEvent *e, int ms);
int MtEventWaitLocked(MtEvent *e, int ms);
int MtEventReset(MtEvent *e);
int MtEventLock(MtEvent *e);
int MtEventUnLock(MtEvent *e);
void MtEventDestroy(MtEvent *e);
void __MtEventCleanup();
