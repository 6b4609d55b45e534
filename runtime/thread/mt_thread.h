// Threads of the thread layer: creation with scheduling options, join, exit
// with per-thread exit calls, and the thread's scheduling parameters.
#pragma once

#include <pthread.h>

typedef int (*MtThreadFunc)(void *arg);
typedef int (*MtExitFunc)(void *arg);

// One exit call: either a public call (fn) or a value release of a
// thread-local key (release); exactly one of the two is set. A release also
// names its key, whose value is cleared before the block is released.
struct MtExitCall {
    MtExitFunc fn;
    void (*release)(void *);
    void *arg;
    pthread_key_t key;
};

// The record of one thread, reference-counted under the internal mutex.
// joinable is set only for threads this layer started joinable; joined marks
// a record whose thread was already joined, so it is never joined twice.
struct MtThread {
    int exit_value;
    int refs;
    MtExitCall *calls;
    int capacity;
    int used;
    pthread_t tid;
    int joinable;
    int joined;
};

// Flag bits of MtThreadAttr and MtSchedParams.
enum : int {
    MT_SCHED_STACK = 0x1,
    MT_SCHED_SCOPE = 0x2,
    MT_SCHED_INHERIT = 0x4,
    MT_SCHED_POLICY = 0x8,
    MT_SCHED_PRIO = 0x10,
    MT_SCHED_PRIO_MIN = 0x20,
    MT_SCHED_PRIO_MAX = 0x40,
    MT_SCHED_NICE = 0x100,
    MT_SCHED_NICE_MIN = 0x200,
    MT_SCHED_NICE_MAX = 0x400,
};

// Policies: 1 first-in-first-out, 2 round-robin, anything else time-sharing.
enum : int { MT_POLICY_OTHER = 0, MT_POLICY_FIFO = 1, MT_POLICY_RR = 2 };

struct MtThreadAttr {
    int flags;
    int stack_size;
    int scope;
    int inherit;
    int policy;
    int priority;
    int nice;
};

struct MtSchedParams {
    int flags;
    int policy;
    int priority;
    int nice;
};

MtThread *MtThreadCreateEx2(MtThreadFunc fn, void *arg, int detached, const MtThreadAttr *attr);
MtThread *MtThreadCreateEx(MtThreadFunc fn, void *arg, int detached);
MtThread *MtThreadCreate(MtThreadFunc fn, void *arg);
[[noreturn]] void MtThreadExit(int value);
int MtThreadJoin(MtThread *t, int *value);
int MtThreadMultiJoin(MtThread **threads, int count, int *values, int ms, int all);
void MtThreadFree(MtThread *t);
MtThread *MtThreadSelf();
pthread_t MtThreadGetId();
pthread_t _MtThreadGetId();
void MtThreadYield();
int __MtThreadSendSignal(MtThread *t, int sig);
int MtThreadSchedOnExit(MtExitFunc fn, void *arg);
int MtThreadDeSchedOnExit(MtExitFunc fn, void *arg);
void _MtThreadSpecCleanup();
int MtThreadGetSched(MtSchedParams *p);
int MtThreadSetSched(const MtSchedParams *p);

// Destructor of the layer's thread key: runs the exit calls of a thread that
// ends without MtThreadExit and drops the thread's reference to its record.
void ThreadHandlerKeyDestructor(void *record);
