/*
 * Answers whether FIPS 140 mode is on by reading one registry flag the first time it is asked and
 * caching the answer in an atomic. A mutex keeps the registry read and the cache clearing from
 * interleaving, so later callers read the cache without locking. fips_reboot runs the restart
 * routine only when the answer is 1, and tests can swap that routine and clear the cache.
 */
#include "crypto/fips/fips.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "crypto/fips/internal/fips_internal.h"
#include "runtime/registry/hvxreg.h"

namespace {
std::mutex read_lock;
// -1 until the setting was read; then the answer.
std::atomic<int> cached{-1};
} // namespace

// Data written since the last sync would be lost by the restart.
static void sync_and_restart()
{
    sync();
    reboot(RB_AUTOBOOT);
}

// Atomic so that a test can exchange the routine while another thread loads it in fips_reboot.
static std::atomic<fips__restart_fn> restart{sync_and_restart};

static int read_setting()
{
    registry_entry *root = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    registry_entry *key = nullptr;
    // A missing root or key that cannot be opened counts as mode off.
    if (!root || HvxRegCreateKey(root, "SOFTWARE\\Halvorn\\SIC", &key) != 0)
        return 0;
    int type = 0;
    uint32_t value = 0;
    int length = sizeof value;
    bool on = HvxRegQueryValueEx(key, "FIPS_140", nullptr, &type, &value, &length) == 0 &&
              type == HVXREG_DWORD && value != 0;
    // A failed close also gives 0, even when the value was read as set.
    if (HvxRegCloseKey(key) != 0)
        return 0;
    return on ? 1 : 0;
}

int IsFIPS140()
{
    int answer = cached.load();
    if (answer >= 0)
        return answer;
    std::lock_guard<std::mutex> guard(read_lock);
    // Checked again under the lock, so a thread that waited here finds the stored answer and does
    // not read the registry a second time.
    if (cached.load() < 0)
        cached.store(read_setting());
    return cached.load();
}

void fips_reboot()
{
    if (IsFIPS140() == 1)
        restart.load()();
}

fips__restart_fn fips__set_restart(fips__restart_fn fn)
{
    return restart.exchange(fn);
}

void fips__forget()
{
    std::lock_guard<std::mutex> guard(read_lock);
    cached.store(-1);
}
