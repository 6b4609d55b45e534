// The clock that validation reads "now" from.
#include "trust/validate/validate_clock.h"

#include <atomic>
#include <ctime>

namespace {

long system_now()
{
    return static_cast<long>(time(nullptr));
}

// Atomic, since validations on worker threads read it while a test may
// swap it.
std::atomic<fwValidate_TimeSource> source{system_now};

} // namespace

long fwValidate_Now()
{
    return source.load(std::memory_order_acquire)();
}

fwValidate_TimeSource fwValidate_SetTimeSource(fwValidate_TimeSource now)
{
    fwValidate_TimeSource before = source.exchange(now ? now : system_now, std::memory_order_acq_rel);
    return before == system_now ? nullptr : before;
}
