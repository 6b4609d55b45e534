/*
 * Wraps a pthread read-write lock in a heap handle. Every operation passes straight to pthread and
 * returns its error number, with EINVAL for a null handle; creation frees the handle if
 * initialisation fails.
 */
#include "runtime/thread/mt_rwmutex.h"

#include <cerrno>
#include <cstdlib>

#include "runtime/os/internal/rt_debug.h"

MtRWMutex *MtRWMutexCreate()
{
    MtRWMutex *m = static_cast<MtRWMutex *>(malloc(sizeof(MtRWMutex)));
    if (m == nullptr) {
        RT_DEBUG(0, "%s: malloc MtRWMutex failed", "MtRWMutexCreate");
        return nullptr;
    }
    // Default attributes give a process-private lock.
    if (pthread_rwlock_init(&m->lock, nullptr) != 0) {
        RT_DEBUG(0, "%s: pthread_rwlock_init failed", "MtRWMutexCreate");
        free(m);
        return nullptr;
    }
    return m;
}

int MtRWMutexRLock(MtRWMutex *m)
{
    return m == nullptr ? EINVAL : pthread_rwlock_rdlock(&m->lock);
}

int MtRWMutexWLock(MtRWMutex *m)
{
    return m == nullptr ? EINVAL : pthread_rwlock_wrlock(&m->lock);
}

int MtRWMutexTryRLock(MtRWMutex *m)
{
    return m == nullptr ? EINVAL : pthread_rwlock_tryrdlock(&m->lock);
}

int MtRWMutexTryWLock(MtRWMutex *m)
{
    return m == nullptr ? EINVAL : pthread_rwlock_trywrlock(&m->lock);
}

int MtRWMutexUnLock(MtRWMutex *m)
{
    // This releases whichever read or write hold the calling thread has.
    return m == nullptr ? EINVAL : pthread_rwlock_unlock(&m->lock);
}

void MtRWMutexDestroy(MtRWMutex *m)
{
    if (m == nullptr)
        return;
    pthread_rwlock_destroy(&m->lock);
    free(m);
}
