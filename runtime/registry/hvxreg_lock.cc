#include <unistd.h>

#include "runtime/registry/hvxreg.h"
#include "runtime/registry/internal/hvxreg_call.h"
#include "runtime/thread/mt_mutex.h"

namespace {
MtMutex *reg_mutex;
// The process that made reg_mutex. A child made by fork shares the lock
// file's open description with its parent, which would let both hold the
// lock at once, so a child makes a lock of its own.
pid_t reg_mutex_pid;
bool flush_on_demand;
} // namespace

int hvxreg__lock()
{
    MtBeginCS();
    if (reg_mutex != nullptr && reg_mutex_pid != getpid()) {
        MtMutexDestroy(reg_mutex);
        reg_mutex = nullptr;
        flush_on_demand = false;
    }
    if (reg_mutex == nullptr) {
        reg_mutex = MtMutexCreateRecursive("__HvxReg_Mutex_");
        reg_mutex_pid = getpid();
    }
    MtMutex *m = reg_mutex;
    MtEndCS();
    return m != nullptr && MtMutexLock(m) == 0 ? 0 : -1;
}

void hvxreg__unlock()
{
    MtMutexUnLock(reg_mutex);
}

bool hvxreg__flush_on_demand()
{
    return flush_on_demand;
}

void hvxreg__set_flush_on_demand(bool on)
{
    flush_on_demand = on;
}

int hvxreg__result(const char *who, int rc)
{
    if (rc != 0)
        HVXREG_DEBUG(0, "%s: failed (rc=%d)", who, rc);
    return rc;
}

int hvxreg__begin(registry_entry *key, bool reload)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (hvxreg__lock() != 0)
        return HVXREG_FAIL;
    int rc = reload && !flush_on_demand ? registry_reload(key) : registry_entry_refresh(key);
    if (rc != 0)
        hvxreg__unlock();
    return rc;
}

void hvxreg__end()
{
    hvxreg__unlock();
}

void hvxreg__written(registry_entry *key)
{
    if (!flush_on_demand)
        registry_flush(key);
}

int HvxRegHKLMSetFlushOnDemand_On()
{
    if (hvxreg__lock() != 0) {
        HVXREG_ERROR(0, "%s: could not aquire registry lock", "HvxRegHKLMSetFlushOnDemand_On");
        return -1;
    }
    if (flush_on_demand) {
        HVXREG_ERROR(0, "%s: already in REGISTRY_FLUSH_ON_DEMAND mode", "HvxRegHKLMSetFlushOnDemand_On");
        hvxreg__unlock();
        return -1;
    }
    // The lock level just taken stays held until the mode is left.
    flush_on_demand = true;
    return 0;
}

int HvxRegHKLMSetFlushOnDemand_Off()
{
    // Only the thread that holds the mode gets past the lock while it is on.
    if (hvxreg__lock() != 0) {
        HVXREG_ERROR(0, "%s: could not aquire registry lock", "HvxRegHKLMSetFlushOnDemand_Off");
        return -1;
    }
    if (!flush_on_demand) {
        HVXREG_ERROR(0, "%s: not in REGISTRY_FLUSH_ON_DEMAND mode", "HvxRegHKLMSetFlushOnDemand_Off");
        hvxreg__unlock();
        return -1;
    }
    registry_entry *machine = hvxreg__thread_machine_root();
    int rc = machine != nullptr ? registry_flush(machine) : 0;
    flush_on_demand = false;
    hvxreg__unlock();
    hvxreg__unlock();
    return rc;
}
