// Reference counts of the key objects and their class-wide lock.
#include "crypto/pk/fwPKobj.h"

#include "crypto/pk/internal/pk_debug.h"
#include "crypto/pk/internal/pk_test_seam.h"
#include "runtime/thread/mt_mutex.h"

// Shared by every object of every kind; made once by UseMutex.
static MtMutex *class_mutex;

fwPKobj_imp::~fwPKobj_imp()
{
    // 1 is the count of an object deleted directly through its handle.
    if (refcount_ != 0 && refcount_ != 1)
        PK_DEBUG("fwPKobj_imp::~fwPKobj_imp: non zero refcount");
}

void fwPKobj_imp::Lock()
{
    if (class_mutex && MtMutexLock(class_mutex) != 0)
        PK_ERROR("%s: Failed to Lock Mutex", "fwPKobj_imp::Lock");
}

void fwPKobj_imp::Unlock()
{
    if (class_mutex && MtMutexUnLock(class_mutex) != 0)
        PK_ERROR("%s: Failed to Unlock Mutex", "fwPKobj_imp::Unlock");
}

int fwPKobj_imp::UseMutex()
{
    if (class_mutex)
        return 0;
    class_mutex = MtMutexCreateRecursive(nullptr);
    if (!class_mutex) {
        PK_ERROR("%s: Failed to create Mutex", "fwPKobj_imp::UseMutex");
        return -1;
    }
    return 0;
}

bool fwPKobj_imp::UsingMutex()
{
    return class_mutex != nullptr;
}

void fwPKobj__drop_mutex()
{
    if (class_mutex)
        MtMutexDestroy(class_mutex);
    class_mutex = nullptr;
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
    fwPKobj::Lock();
    obj->IncRef();
    fwPKobj::Unlock();
}

void fwFreePKobj(fwPKobj *obj)
{
    if (!obj)
        return;
    fwPKobj::Lock();
    int count = obj->DecRef();
    fwPKobj::Unlock();
    if (count > 0)
        return;
    if (count < 0)
        PK_DEBUG("fwFreePKobj: negative reference count %d", count);
    delete obj;
}
