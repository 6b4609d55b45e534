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
std::atomic<long (*)()> source{system_now};

} // namespace

long fwValidate_Now()
{
    return source.load(std::memory_order_acquire)();
}

void fwValidate_SetTimeSource(long (*now)())
{
    source.store(now ? now : system_now, std::memory_order_release);
}
