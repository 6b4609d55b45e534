/*
 * Measures this process's processor usage between consecutive samples, using getrusage for the
 * user and system times and gettimeofday for the elapsed time. The sampler holds two time slots
 * that index alternates between, plus the wall time of the last sample. Each HvProcessGetCpu turns
 * the difference into percentages that HvProcCpuUsr and HvProcCpuSys read until the next sample.
 * Create the sampler with HvProcessInitCpu and free it with HvProcessCloseCpu.
 */
#include <sys/resource.h>
#include <sys/time.h>

#include <cstdlib>

#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"

static int64_t micros(const struct timeval &tv)
{
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

HvCpuSampler *HvProcessInitCpu()
{
    // Zero-filling starts index at 0 and the last time at 0. The first interval is therefore the
    // whole time since the epoch, so the first percentages come out near 0.
    auto *s = static_cast<HvCpuSampler *>(calloc(1, sizeof(HvCpuSampler)));
    if (s == nullptr)
        PROC_TOPIC(1, 0, "HvProcessInitCpu: failed to malloc");
    return s;
}

int HvProcessGetCpu(HvCpuSampler *s)
{
    if (s == nullptr) {
        PROC_TOPIC(1, 0, "HvProcessGetCpu: bad argument.");
        return 0;
    }
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0) {
        PROC_TOPIC(1, -1, "HvProcessGetCpu: gettimeofday() failed");
        return 0;
    }
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) {
        PROC_TOPIC(1, -1, "HvProcessGetCpu: getrusage() failed");
        return 0;
    }
    // cur takes this sample and prev still holds the previous one.
    int cur = s->index;
    int prev = 1 - cur;
    s->user_us[cur] = micros(ru.ru_utime);
    s->system_us[cur] = micros(ru.ru_stime);
    int64_t interval = micros(now) - (s->sec * 1000000 + s->usec);
    // Two samples within one microsecond keep the percentages they had.
    if (interval > 0) {
        // For example, 250000 µs more user time over a 1000000 µs interval gives 25. getrusage
        // counts all threads, so the result can exceed 100.
        s->user_percent = static_cast<int>((s->user_us[cur] - s->user_us[prev]) * 100 / interval);
        s->system_percent = static_cast<int>((s->system_us[cur] - s->system_us[prev]) * 100 / interval);
    }
    s->sec = now.tv_sec;
    s->usec = now.tv_usec;
    // The next call overwrites the older slot.
    s->index = prev;
    PROC_TOPIC(3, 0, "HvProcessGetCpu: delta time = %lld", static_cast<long long>(interval));
    return 1;
}

int HvProcCpuUsr(HvCpuSampler *s)
{
    if (s == nullptr) {
        PROC_TOPIC(1, 0, "HvProcCpuUsr: bad argument.");
        // -1 cannot be confused with a real 0 percent.
        return -1;
    }
    PROC_TOPIC(5, 0, "HvProcCpuUsr: user time = %d.", s->user_percent);
    return s->user_percent;
}

int HvProcCpuSys(HvCpuSampler *s)
{
    if (s == nullptr) {
        PROC_TOPIC(1, 0, "HvProcCpuSys: bad argument.");
        return -1;
    }
    PROC_TOPIC(5, 0, "HvProcCpuSys: kernel time = %d.", s->system_percent);
    return s->system_percent;
}

void HvProcessCloseCpu(HvCpuSampler *s)
{
    free(s);
}
