#include "trust/validate/validate_clock.h"

#include <atomic>
#include <ctime>

namespace {

long system_now()
{
    return static_cast<long>(time(nullptr));
}

std::atomic<long (*)()> clock_fn{system_now};

} // namespace

long fwValidate_Now()
{
    return clock_fn.load()();
}

void fwValidate_SetClock(long (*now)())
{
    clock_fn.store(now != nullptr ? now : system_now);
}
