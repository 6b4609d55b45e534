// The random generator's values in the registry, under the machine key
// SOFTWARE\Halvorn\PRNG, opened (or created) on every access.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "base/util/secret_bytes.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/rand_store.h"
#include "runtime/registry/hvxreg.h"

// The key is created when absent. Null is returned when the machine root is unavailable or
// creation fails; the caller closes any key returned.
static registry_entry *open_prng_key(const char *who)
{
    registry_entry *root = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    registry_entry *key = nullptr;
    if (!root || HvxRegCreateKey(root, "SOFTWARE\\Halvorn\\PRNG", &key) != 0) {
        RAND_DEBUG("%s: cannot open the registry key SOFTWARE\\Halvorn\\PRNG", who);
        return nullptr;
    }
    return key;
}

// Reads a value of the given type into buf; its length, -2 when it is
// missing or of another type, -1 when the registry cannot be read.
static int read_value(const char *who, const char *name, int want_type, void *buf, int size)
{
    registry_entry *key = open_prng_key(who);
    if (!key)
        return -1;
    int type = 0;
    // length goes in as the capacity and comes back as the stored byte count.
    int length = size;
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, buf, &length);
    HvxRegCloseKey(key);
    // A missing value and a value of another type both give -2, so callers treat them alike as
    // absent.
    if (rc == HVXREG_NO_VALUE || (rc == 0 && type != want_type))
        return -2;
    if (rc != 0) {
        RAND_DEBUG("%s: cannot read the value %s", who, name);
        return -1;
    }
    return length;
}

static int write_value(const char *who, const char *name, int type, const void *data, int length)
{
    registry_entry *key = open_prng_key(who);
    if (!key)
        return -1;
    int rc = HvxRegSetValueEx(key, name, 0, type, data, length);
    HvxRegCloseKey(key);
    if (rc != 0) {
        RAND_DEBUG("%s: cannot write the value %s", who, name);
        return -1;
    }
    return 0;
}

int fwprng_registry_read_seed(unsigned char *buf, int size)
{
    // Reading into a full-size buffer gives the query room for any stored seed up to
    // RAND_MAX_SEED. Only the leading size bytes reach the caller: 64 stored with size 32 returns
    // the first 32. Negative codes pass through unchanged.
    hvSecretArray<RAND_MAX_SEED> seed;
    int n = read_value("fwprng_registry_read_seed", "entropy", HVXREG_BINARY, seed.data(),
                       static_cast<int>(seed.size()));
    if (n > size)
        n = size;
    if (n > 0)
        memcpy(buf, seed.data(), static_cast<size_t>(n));
    return n;
}

int fwprng_registry_write_seed(const unsigned char *seed, int len)
{
    if (!seed || len <= 0)
        return -1;
    // Longer seeds are cut to RAND_MAX_SEED bytes.
    return write_value("fwprng_registry_write_seed", "entropy", HVXREG_BINARY, seed,
                       len < RAND_MAX_SEED ? len : RAND_MAX_SEED);
}

int hvprng_is_initialized()
{
    uint32_t value = 0;
    int n = read_value("hvprng_is_initialized", "initialized", HVXREG_DWORD, &value, sizeof value);
    // Only exactly four bytes holding 1 count as seeded. A missing value, a read error or any
    // other value gives 0.
    return n == sizeof value && value == 1 ? 1 : 0;
}

int hvprng_set_initialized()
{
    uint32_t one = 1;
    return write_value("hvprng_set_initialized", "initialized", HVXREG_DWORD, &one, sizeof one);
}

time_t fwprng_get_entropy_collection_time()
{
    uint32_t when = 0;
    if (read_value("fwprng_get_entropy_collection_time", "entropy_time", HVXREG_BINARY, &when, sizeof when) !=
        sizeof when)
        return 0;
    // Anything but four stored bytes, or a time after now, gives 0, which the thread's hourly age
    // check treats as long past.
    return static_cast<time_t>(when) > time(nullptr) ? 0 : static_cast<time_t>(when);
}

int fwprng_set_entropy_collection_time(time_t when)
{
    // Only the low 32 bits of the time are stored.
    uint32_t value = static_cast<uint32_t>(when);
    return write_value("fwprng_set_entropy_collection_time", "entropy_time", HVXREG_BINARY, &value,
                       sizeof value);
}

int fwdrbg_registry_read_nonce(unsigned char *buf, int size)
{
    int n = read_value("fwdrbg_registry_read_nonce", "Nonce", HVXREG_BINARY, buf, size);
    // Missing and unreadable both come back as -1.
    return n < 0 ? -1 : n;
}

int fwdrbg_registry_write_nonce(const unsigned char *nonce, int len)
{
    return write_value("fwdrbg_registry_write_nonce", "Nonce", HVXREG_BINARY, nonce, len);
}
