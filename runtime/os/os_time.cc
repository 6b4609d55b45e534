/*
 * Gives the time of day and the local offset from UTC, caching the offset once it has been
 * computed.
 */
#include "runtime/os/os_time.h"

#include <time.h>

#include <atomic>

static std::atomic<long> tz_cache{-1};

void GetTime(struct timeval *out)
{
    if (out != nullptr)
        gettimeofday(out, nullptr);
}

long fw_tzoff(const void *recompute)
{
    long cached = tz_cache.load(std::memory_order_relaxed);
    if (recompute == nullptr && cached != -1)
        return cached;
    // tzset refreshes timezone, which holds standard time's seconds west of UTC; that is why the
    // value is negated.
    tzset();
    time_t now = time(nullptr);
    struct tm local;
    // This failure path returns 0 without caching it, so the next call tries again.
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    long offset;
    if (local.tm_isdst <= 0) {
        offset = -timezone;
    } else {
        // The same wall-clock time read as standard time lies one daylight
        // shift later than now.
        local.tm_isdst = 0;
        // With timezone at -3600 and a one-hour daylight shift, mktime gives now plus 3600, so the
        // offset is 3600 + 3600 = 7200.
        offset = static_cast<long>(mktime(&local) - now) - timezone;
    }
    tz_cache.store(offset, std::memory_order_relaxed);
    return offset;
}

void fw_set_tzoff(long) {}

void fw_set_bload_time() {}
