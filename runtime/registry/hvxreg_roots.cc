/*
 * Gives each thread its own handles on the emulated root keys, kept in a thread-local ThreadRoots.
 * A thread opens each root from "<registry dir>/<name>_registry.data" on first use, under the
 * registry lock. The first successful open schedules HvxResetGlobalEntries for when the thread
 * exits. hvxreg__is_thread_root lets HvxRegCloseKey leave these handles alone, and
 * HvxResetGlobalEntries releases them all.
 */
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "base/util/strutil.h"
#include "runtime/registry/hvxreg.h"
#include "runtime/registry/internal/hvxreg_call.h"
#include "runtime/thread/mt_thread.h"
#include "runtime/thread/tls.h"

namespace {

// The calling thread's root handles, made on first use of each root.
struct ThreadRoots {
    registry_entry *machine;
    registry_entry *users;
    registry_entry *config;
    registry_entry *classes;
    registry_entry *user;
    // Set once the exit call is scheduled, so each thread schedules it at most once.
    bool exit_call;
};

TlsKey *roots_key;

ThreadRoots *thread_roots()
{
    return static_cast<ThreadRoots *>(__get_TlsVal(&roots_key, sizeof(ThreadRoots), nullptr));
}

int release_on_exit(void *)
{
    return HvxResetGlobalEntries();
}

registry_entry *root_entry(registry_entry *ThreadRoots::*slot, const char *name)
{
    ThreadRoots *roots = thread_roots();
    if (roots == nullptr)
        return nullptr;
    // A root that is already open is returned without taking the lock.
    if (roots->*slot != nullptr)
        return roots->*slot;
    if (hvxreg__lock() != 0)
        return nullptr;
    char path[1024];
    const char *dir = HvxRegDir();
    if (dir == nullptr) {
        HVXREG_DEBUG(0, "GenerateGlobalEntry: Unable to get registry path");
    } else if (HvSnprintf(path, sizeof path, "%s/%s_registry.data", dir, name) < 0) {
        HVXREG_DEBUG(0, "GenerateGlobalEntry: registry full path too long");
    } else {
        // A failed open leaves the slot null, so the next call tries again.
        int rc = registry_entry_get_base(path, &(roots->*slot));
        if (rc != 0)
            HVXREG_DEBUG(0, "Unable to open Registry (%s)! Fatal Error (rc=%d)!!", path, rc);
        else if (!roots->exit_call)
            roots->exit_call = MtThreadSchedOnExit(release_on_exit, nullptr) == 0;
    }
    hvxreg__unlock();
    return roots->*slot;
}

} // namespace

registry_entry *HvxRegGlobalEntry_HKEY_LOCAL_MACHINE()
{
    return root_entry(&ThreadRoots::machine, "HKLM");
}

registry_entry *HvxRegGlobalEntry_HKEY_USERS()
{
    return root_entry(&ThreadRoots::users, "HKU");
}

registry_entry *HvxRegGlobalEntry_HKEY_CURRENT_CONFIG()
{
    return root_entry(&ThreadRoots::config, "HKCC");
}

registry_entry *HvxRegGlobalEntry_HKEY_CLASSES_ROOT()
{
    return root_entry(&ThreadRoots::classes, "HKCR");
}

registry_entry *HvxRegGlobalEntry_HKEY_CURRENT_USER()
{
    ThreadRoots *roots = thread_roots();
    if (roots == nullptr)
        return nullptr;
    // The user's key is created or opened under the users root once per thread. It is kept in a
    // root slot, so closing it does nothing.
    if (roots->user == nullptr) {
        char name[64];
        // For example, effective user id 1000 gives user__1000__.
        snprintf(name, sizeof name, "user__%d__", static_cast<int>(geteuid()));
        registry_entry *key = nullptr;
        if (HvxRegCreateKey(HvxRegGlobalEntry_HKEY_USERS(), name, &key) == 0)
            roots->user = key;
    }
    return roots->user;
}

registry_entry *hvxreg__thread_machine_root()
{
    ThreadRoots *roots = thread_roots();
    return roots != nullptr ? roots->machine : nullptr;
}

bool hvxreg__is_thread_root(const registry_entry *key)
{
    ThreadRoots *roots = thread_roots();
    return roots != nullptr && key != nullptr &&
           (key == roots->machine || key == roots->users || key == roots->config || key == roots->classes ||
            key == roots->user);
}

int HvxResetGlobalEntries()
{
    ThreadRoots *roots = thread_roots();
    if (roots == nullptr)
        return 0;
    if (hvxreg__lock() != 0)
        return -1;
    // The current user's key is a handle on the users root: it goes first.
    for (registry_entry *ThreadRoots::*slot : {&ThreadRoots::user, &ThreadRoots::machine, &ThreadRoots::users,
                                               &ThreadRoots::config, &ThreadRoots::classes}) {
        // Each entry is destroyed with 0, unlike the close path's 1. Each slot is then cleared so
        // that the next use reopens it.
        registry_entry_destroy(roots->*slot, 0);
        roots->*slot = nullptr;
    }
    hvxreg__unlock();
    return 0;
}
