// The keys of the SIC settings: the machine key, opened once and kept, and
// a context's key, opened for each access.
#include <cstdio>
#include <mutex>

#include "base/debug/debug_gate.h"
#include "sic/settings/internal/sic_reg.h"
#include "sic/settings/sic_settings.h"

namespace {
// The machine key, and the lock that lets one thread at a time open or
// forget it.
std::mutex global_lock;
registry_entry *global_key;
} // namespace

const char *get_reg_sic_global_path()
{
    return "SOFTWARE\\Halvorn\\SIC";
}

static registry_entry *open_global()
{
    std::lock_guard<std::mutex> guard(global_lock);
    if (global_key)
        return global_key;
    registry_entry *root = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    if (!root || HvxRegCreateKey(root, get_reg_sic_global_path(), &global_key) != 0) {
        TD_DEBUG_LINE(0, "sic__reg_open: cannot open %s", get_reg_sic_global_path());
        global_key = nullptr;
    }
    return global_key;
}

registry_entry *sic__reg_open(int ctx_id)
{
    if (ctx_id == 0)
        return open_global();
    char path[64];
    snprintf(path, sizeof path, "SOFTWARE\\Halvorn\\CTX\\CTX%.5u\\SIC", static_cast<unsigned>(ctx_id));
    registry_entry *root = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    registry_entry *key = nullptr;
    if (!root || HvxRegCreateKey(root, path, &key) != 0) {
        TD_DEBUG_LINE(0, "sic__reg_open: cannot open %s", path);
        return nullptr;
    }
    return key;
}

void sic__reg_close(registry_entry *key, int ctx_id)
{
    if (key && ctx_id != 0)
        HvxRegCloseKey(key);
}

int reset_reg_sic_cache()
{
    std::lock_guard<std::mutex> guard(global_lock);
    int rc = global_key ? HvxRegCloseKey(global_key) : 0;
    global_key = nullptr;
    return rc;
}
