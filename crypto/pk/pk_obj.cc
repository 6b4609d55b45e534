// Reference counts of the key objects and their class-wide lock.
#include "crypto/pk/fwPKobj.h"

#include <mutex>

#include "crypto/pk/internal/pk_debug.h"
#include "crypto/pk/internal/pk_test_seam.h"
#include "runtime/thread/mt_mutex.h"

// Shared by every object of every kind; made once by UseMutex. Atomic, as
// the key-task pool may make it while other threads already lock.
static std::atomic<MtMutex *> class_mutex{nullptr};
// Serialises the making and the test seam's dropping of the lock.
static std::mutex class_mutex_setup;

fwPKobj_imp::~fwPKobj_imp()
{
    // 1 is the count of an object deleted directly through its handle.
    int count = refcount_.load(std::memory_order_relaxed);
    if (count != 0 && count != 1)
        PK_DEBUG("fwPKobj_imp::~fwPKobj_imp: non zero refcount");
}

void fwPKobj_imp::Lock()
{
    MtMutex *mutex = class_mutex.load(std::memory_order_acquire);
    if (mutex && MtMutexLock(mutex) != 0)
        PK_ERROR("%s: Failed to Lock Mutex", "fwPKobj_imp::Lock");
}

void fwPKobj_imp::Unlock()
{
    MtMutex *mutex = class_mutex.load(std::memory_order_acquire);
    if (mutex && MtMutexUnLock(mutex) != 0)
        PK_ERROR("%s: Failed to Unlock Mutex", "fwPKobj_imp::Unlock");
}

int fwPKobj_imp::UseMutex()
{
    if (class_mutex.load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::mutex> guard(class_mutex_setup);
    if (class_mutex.load(std::memory_order_relaxed))
        return 0;
    MtMutex *mutex = MtMutexCreateRecursive(nullptr);
    if (!mutex) {
        PK_ERROR("%s: Failed to create Mutex", "fwPKobj_imp::UseMutex");
        return -1;
    }
    class_mutex.store(mutex, std::memory_order_release);
    return 0;
}

bool fwPKobj_imp::UsingMutex()
{
    return class_mutex.load(std::memory_order_acquire) != nullptr;
}

void fwPKobj__drop_mutex()
{
    std::lock_guard<std::mutex> guard(class_mutex_setup);
    if (MtMutex *mutex = class_mutex.exchange(nullptr))
        MtMutexDestroy(mutex);
}

fwPKobj::fwPKobj() : imp_(new fwPKobj_imp) {}

fwPKobj::fwPKobj(fwPKobj_imp *imp) : imp_(imp) {}

fwPKobj::~fwPKobj()
{
    delete imp_;
}

void fwPKobj::IncRef()
{
    if (imp_)
        imp_->IncRef();
}

int fwPKobj::DecRef()
{
    return imp_ ? imp_->DecRef() : 0;
}

void fwSavePKobj(fwPKobj *obj)
{
    if (!obj)
        return;
    obj->IncRef();
}

// The release itself, which fwPKobjPtr and the typed releases call.
void fwFreePKobj(fwPKobj *obj)
{
    if (!obj)
        return;
    // The count is atomic, so the class-wide lock is not taken: it would add
    // nothing, and a lock made by UseMutex between a Lock that found none
    // and its Unlock would be unlocked without being held.
    int count = obj->DecRef();
    if (count > 0)
        return;
    if (count < 0)
        PK_DEBUG("fwFreePKobj: negative reference count %d", count);
    delete obj;
}
