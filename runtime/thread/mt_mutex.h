// Mutexes of the thread layer: in-process, file-locked across processes and
// machine-wide in shared memory, each optionally recursive; the process-wide
// critical section, the layer's internal mutex and the unique-number counter.
// Results: 0 success, -1 failure, 1 when a try found the mutex busy.
#pragma once

#include <pthread.h>

#include <atomic>

// Creation flags of MtMutexCreateInPathWithName.
enum : int {
    MT_MUTEX_FILE_LOCKED = 0x1,
    MT_MUTEX_MACHINE_WIDE = 0x2,
    MT_MUTEX_PRIO_INHERIT = 0x4,
    MT_MUTEX_RECURSIVE = 0x8,
    MT_MUTEX_ERRORCHECK = 0x10,
};

// Kinds of mutex.
enum : int { MT_MUTEX_IN_PROCESS = 0, MT_MUTEX_FILE = 1, MT_MUTEX_SHARED = 2 };

// States reported by the Ex lock calls.
enum : int { MT_LOCK_OK = 0, MT_LOCK_OWNER_DIED = 1, MT_LOCK_DEADLOCK = 2 };

// The handle. Recursion lives here, never in the system mutex: owner and
// depth are only changed by the thread that holds the system mutex; owner is
// atomic because other threads read it to learn that they are not the owner.
struct MtMutex {
    int recursive;
    int depth;
    std::atomic<pthread_t> owner;
    char *name;
    int lock_fd;
    int kind;
    pthread_mutex_t *os_mutex;
};

MtMutex *MtMutexCreate(const char *name);
MtMutex *MtMutexCreateRecursive(const char *name);
MtMutex *MtMutexCreateInPath(const char *name, const char *dir);
MtMutex *MtMutexCreateRecursiveInPath(const char *name, const char *dir);
MtMutex *MtMutexCreateMachineLevel(const char *name);
MtMutex *MtMutexCreateRecursiveMachineLevel(const char *name);
MtMutex *MtMutexCreateTBN(const char *name);
MtMutex *MtMutexCreateRecursiveTBN(const char *name);
MtMutex *MtMutexCreateInPathWithName(const char *name, const char *dir, int flags);

int MtMutexLock(MtMutex *m);
int MtMutexLockEx(MtMutex *m, int *state);
int MtMutexTryLock(MtMutex *m);
int MtMutexTryLockEx(MtMutex *m, int *state);
int MtMutexUnLock(MtMutex *m);
int _MtMutexUnLock(MtMutex *m);
void MtMutexDestroy(MtMutex *m);
pthread_mutex_t *MtMutexGetOsMutex(MtMutex *m);

int MtBeginCS();
int MtEndCS();
int MtIntMutexLock();
int MtIntMutexUnLock();
int MtIntMutexTryLock();
int MtGetUniqID(int *out);

int MtStartup();
void MtCleanup();
