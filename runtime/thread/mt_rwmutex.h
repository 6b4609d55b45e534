// Read-write locks: each call returns 0 or the system's error number.
#pragma once

#include <pthread.h>

struct MtRWMutex {
    pthread_rwlock_t lock;
};

MtRWMutex *MtRWMutexCreate();
int MtRWMutexRLock(MtRWMutex *m);
int MtRWMutexWLock(MtRWMutex *m);
int MtRWMutexTryRLock(MtRWMutex *m);
int MtRWMutexTryWLock(MtRWMutex *m);
int MtRWMutexUnLock(MtRWMutex *m);
void MtRWMutexDestroy(MtRWMutex *m);
