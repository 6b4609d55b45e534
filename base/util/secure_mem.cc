// Locking and wiping helpers for sensitive storage.
#include <cstring>
#include <sys/mman.h>

#include "base/util/internal/storage_lock.h"
#include "base/util/secure_mem.h"

// Null or empty storage is skipped, and mlock's result is dropped: a refused lock leaves the
// storage unlocked but still usable.
void hv__lock_storage(const void *p, size_t n)
{
    if (p && n)
        mlock(p, n);
}

void hv__unlock_storage(const void *p, size_t n)
{
    if (p && n)
        munlock(p, n);
}

void hv_wipe(void *p, size_t n)
{
    if (p && n)
        explicit_bzero(p, n);
}
