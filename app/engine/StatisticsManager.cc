/*
 * Counts delivered records and writes a rate line every statistics interval, driven by a one-shot
 * library timer that OnStatsTimer re-arms with the session pointer it was given. Initialize starts
 * the period and arms the first timer. Each session end calls Shutdown, and the last one cancels
 * the timer. Report writes an extra line with a null argument, which never re-arms.
 */
#include "app/engine/StatisticsManager.h"

#include "app/config/ConfigManager.h"
#include "app/engine/Logger.h"
#include "app/engine/TarnwickEngine.h"
#include "app/library/NexalLibrary.h"

#include <cstdio>

namespace Tarnwick {

void StatisticsManager::Arm(void *argument)
{
    NexalLibrary::Current().Schedule(TarnwickEngine::Instance()->GetNEXALEnvironment(),
                                     ConfigManager::Instance()->GetStatInterval(), LogStatistics, argument);
}

void StatisticsManager::Initialize()
{
    sessionsEnded_ = 0;
    if (ConfigManager::Instance()->GetStatInterval() != 0)
        Arm(TarnwickEngine::Instance()->GetNEXALSession());
    periodStart_ = Now();
}

void StatisticsManager::Shutdown()
{
    // Only the call that brings the count to SessionCount deschedules; earlier ones return and
    // leave the timer running.
    if (++sessionsEnded_ < TarnwickEngine::SessionCount)
        return;
    TarnwickEngine *engine = TarnwickEngine::Instance();
    NexalLibrary::Current().Deschedule(engine->GetNEXALEnvironment(), LogStatistics,
                                       engine->GetNEXALSession());
}

int32_t StatisticsManager::IncrementEventCount()
{
    return ++eventCount_;
}

int32_t StatisticsManager::GetNumberOfEventsThisPeriod() const
{
    return eventCount_;
}

double StatisticsManager::GetEventRate(int32_t *periodLength) const
{
    time_t length = Now() - periodStart_;
    // A period read within its first second counts as one second, so the rate never divides by
    // zero: 10 events after 0 s give 10 evts/sec.
    if (length <= 0)
        length = 1;
    if (periodLength != nullptr)
        *periodLength = static_cast<int32_t>(length);
    return static_cast<double>(static_cast<uint32_t>(eventCount_)) / static_cast<double>(length);
}

void StatisticsManager::OnStatsTimer(void *argument)
{
    const time_t now = Now();
    int32_t periodLength = 0;
    const float rate = static_cast<float>(GetEventRate(&periodLength));
    if (rate > peakRate_)
        peakRate_ = rate;

    char line[256];
    std::snprintf(line, 255,
                  "Posted %d message%s in last %d sec interval (%f evts/sec). Peak interval rate since start "
                  "is %f evts/sec",
                  eventCount_, eventCount_ == 1 ? "" : "s", periodLength, rate, peakRate_);
    Logger::Instance()->Syslog("%s", line);
    Logger::Instance()->Verbose("%s", line);

    // The new period begins at the time read before the line was written, so the writing takes no
    // time from it.
    periodStart_ = now;
    eventCount_ = 0;
    // Only the end of every session stops the statistics; an error code left
    // behind in the library by some earlier failure does not.
    if (argument != nullptr && sessionsEnded_ < TarnwickEngine::SessionCount)
        Arm(argument);
}

void StatisticsManager::Report()
{
    if (ConfigManager::Instance()->GetStatInterval() != 0)
        OnStatsTimer(nullptr);
}

void StatisticsManager::LogStatistics(void *argument)
{
    Instance()->OnStatsTimer(argument);
}

time_t StatisticsManager::Now() const
{
    return time(nullptr);
}

} // namespace Tarnwick
