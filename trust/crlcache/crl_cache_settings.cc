// The library-wide CRL settings. They are read by every thread's cache and
// set rarely, from the configuration: atomics keep each value whole.
#include <atomic>

#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"

namespace {

// The floor fwCRLCache_SetTimeout raises a smaller time-out to: a call with 10 stores 60.
constexpr int kMinTimeout = 60;
constexpr int kDefaultGrace = 600;
constexpr int kDefaultMinUse = 1;
constexpr int kDefaultUseWindow = 86400;

// Read by fwCRLCache_MainCache only when a thread's main cache is made, so a new value reaches
// only caches made after it.
std::atomic<int> cache_timeout{kCRLCacheDefaultTimeout};
std::atomic<int> start_grace{kDefaultGrace};
std::atomic<int> end_grace{kDefaultGrace};
std::atomic<int> min_use{kDefaultMinUse};
std::atomic<int> use_window{kDefaultUseWindow};

} // namespace

// Only a lower bound is applied; any value from 60 up is kept as given.
void fwCRLCache_SetTimeout(int seconds)
{
    if (seconds < kMinTimeout)
        seconds = kMinTimeout;
    cache_timeout = seconds;
    CRLCACHE_DEBUG("fwCRLCache_SetTimeout: %d", seconds);
}

// Stored without checks; fwCRL_CRLisValid and fwCRLCache_Timeout use them only where the
// parameters give a grace of -1.
void fwCRLCache_SetGracePeriod(int start, int end)
{
    start_grace = start;
    end_grace = end;
    CRLCACHE_DEBUG("fwCRLCache_SetGracePeriod: start = %d, end = %d", start, end);
}

void fwCRLCache_SetCRLCacheUse(int uses, int window)
{
    min_use = uses;
    use_window = window;
}

int fwCRLCache_GetDefaultGracePeriod()
{
    return kDefaultGrace;
}

void fwCRLCache_GetDefaultCRLUse(int *uses, int *window)
{
    if (uses != nullptr)
        *uses = kDefaultMinUse;
    if (window != nullptr)
        *window = kDefaultUseWindow;
}

int fwCRLCache_GetTimeout()
{
    return cache_timeout;
}

// Either pointer may be null, so a caller can read just one grace.
void fwCRLCache_GetGracePeriod(int *start, int *end)
{
    if (start != nullptr)
        *start = start_grace;
    if (end != nullptr)
        *end = end_grace;
}

void fwCRLCache_GetCRLCacheUse(int *uses, int *window)
{
    if (uses != nullptr)
        *uses = min_use;
    if (window != nullptr)
        *window = use_window;
}
