/*
 * Finds the registry directory: HVREGDIR as given, otherwise HVDIR with "/registry" appended.
 * registry_file_name builds "<dir>/<root>_registry.data" from it.
 */
#include <cstdlib>

#include "base/registry/internal/reg_file.h"
#include "base/registry/registry.h"
#include "base/util/strutil.h"

const char *HvxRegDir()
{
    if (const char *dir = getenv("HVREGDIR"))
        return dir;
    const char *hvdir = getenv("HVDIR");
    if (hvdir == nullptr) {
        REG_DEBUG(0, "HvxRegDir: Environment variable HVDIR is not set.");
        return nullptr;
    }
    // The buffer is thread_local, so each thread gets its own copy and the pointer stays valid
    // until that thread calls again.
    thread_local char dir[512];
    if (HvSnprintf(dir, sizeof dir, "%s/registry", hvdir) < 0) {
        REG_DEBUG(0, "HvxRegDir: registry full path too long.");
        return nullptr;
    }
    return dir;
}

char *registry_file_name(char *buf, size_t size, const char *root_name)
{
    const char *dir = HvxRegDir();
    if (dir == nullptr || HvSnprintf(buf, size, "%s/%s_registry.data", dir, root_name) < 0)
        return nullptr;
    return buf;
}
