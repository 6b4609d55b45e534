#pragma once

#include "app/engine/Singleton.h"

#include <cstdint>
#include <ctime>

namespace Tarnwick {

// Counts the records delivered and, every statistics interval, writes the
// count, the rate of the period and the highest rate seen so far, driven by
// a one-shot timer of the library's event loop that each firing re-arms.
class StatisticsManager : public Singleton<StatisticsManager> {
public:
    virtual ~StatisticsManager() = default;

    // Starts the first period and, unless the interval is 0, arms the timer.
    void Initialize();
    // Called by the end handler of each LEA session. The timer goes on while
    // any session still forwards and is cancelled when the last one ends, so
    // that the event loop is left with nothing to wait for.
    void Shutdown();

    int32_t IncrementEventCount();
    int32_t GetNumberOfEventsThisPeriod() const;
    // Records per second since the period began; the period's length in
    // whole seconds (at least 1) goes to periodLength when it is given.
    double GetEventRate(int32_t *periodLength = nullptr) const;

    // Writes the statistics line of the period so far and starts the next
    // period, when statistics are on; the timer stays as it is.
    void Report();
    // Writes the statistics line, starts the next period and re-arms the timer.
    void OnStatsTimer(void *argument);
    // The timer callback: OnStatsTimer of the instance.
    static void LogStatistics(void *argument);

protected:
    virtual time_t Now() const;

private:
    void Arm(void *argument);

    time_t periodStart_ = 0;
    int32_t eventCount_ = 0;
    float peakRate_ = 0;
    int32_t sessionsEnded_ = 0;
};

} // namespace Tarnwick
