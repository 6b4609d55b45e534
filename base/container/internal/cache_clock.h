// The clock the caches read expiry against, replaceable so that tests can
// move time without waiting.
#pragma once

#include <cstdint>

// Seconds of the clock; null restores the system clock.
void Cache__SetTimeSource(int64_t (*now)());
