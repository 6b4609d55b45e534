// The CRL generation: a counter in the registry that the configuration
// moves on when the CRLs of some root CAs must be fetched again. Each thread
// polls it for its own caches, at most every 2 seconds, and the first time
// only a minute after it first asks, so that start-up does not read the
// registry on every lookup.
#include <cstring>

#include "runtime/registry/hvxreg.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/validate/validate_clock.h"

namespace {

constexpr long kFirstPoll = 60;
constexpr long kPollEvery = 2;
const char kGenerationKey[] = "SOFTWARE\\Halvorn\\ROzizeru\\6.0";
const char kGenerationValue[] = "CRL_generation";

// The 8 bytes of the value; false when the registry cannot give them.
bool read_generation(unsigned char value[8])
{
    registry_entry *key = nullptr;
    if (HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), kGenerationKey, &key) != 0) {
        CRLCACHE_DEBUG("%s: cannot open the registry key", "fwCRLCache_GenerationChanged");
        return false;
    }
    int type = 0, length = 8;
    memset(value, 0, 8);
    int rc = HvxRegQueryValueEx(key, kGenerationValue, nullptr, &type, value, &length);
    HvxRegCloseKey(key);
    if (rc != 0) {
        CRLCACHE_DEBUG("%s: cannot read %s: %d", "fwCRLCache_GenerationChanged", kGenerationValue, rc);
        return false;
    }
    return true;
}

} // namespace

bool fwCRLCache_GenerationChanged()
{
    fwCRLCache__generation *g = fwCRLCache__generation_state();
    long now = fwValidate_Now();
    if (g == nullptr || now < 0)
        return false;
    if (!g->asked) {
        g->asked = true;
        g->next_poll = now + kFirstPoll;
        return false;
    }
    if (now - g->next_poll < kPollEvery)
        return false;
    g->next_poll = now;
    unsigned char value[8];
    if (!read_generation(value))
        return false;
    // The first value read is the reference, whatever it is: a counter that
    // starts at zero must still report its first step.
    if (!g->read) {
        g->read = true;
        memcpy(g->value, value, sizeof value);
        return false;
    }
    if (memcmp(g->value, value, sizeof value) == 0)
        return false;
    memcpy(g->value, value, sizeof value);
    return true;
}
