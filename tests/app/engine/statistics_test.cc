/*
 * Checks the statistics line that the manager posts each period and the timer that drives it. A
 * subclass pins the clock, so the test decides how long each period lasts, then feeds records,
 * fires the statistics callback and compares the single system log line and the reset counter. The
 * other tests start the engine over the fake library and watch its timer list: the interval turned
 * into a delay, re-arming despite a leftover library error code, the timer kept until both
 * sessions end, and no timer for a zero or out-of-range interval while counting goes on.
 */
#include "app/engine/StatisticsManager.h"
#include "app/support/app_test_support.h"

#include <gtest/gtest.h>

using Tarnwick::StatisticsManager;

namespace {

// Replaces Now so the time between firings is just what the test adds to now.
class ClockedStatistics : public StatisticsManager {
public:
    time_t now = 1700000000;

protected:
    time_t Now() const override { return now; }
};

class StatisticsTest : public AppTest {};

TEST_F(StatisticsTest, LineShowsCountRateAndPeakPerPeriod)
{
    // Worked through in order: 600 in 600 s gives 1.0 and sets the peak; 60 in 600 s gives 0.1 and
    // leaves the peak at 1.0; 1 record after 0 s is reported as a 1 sec interval at 1.0, with the
    // singular "message"; 7 in 2 s gives 3.5, which becomes the new peak.
    const struct {
        int records;
        time_t seconds;
        const char *line;
    } periods[] = {
        {600, 600,
         "Posted 600 messages in last 600 sec interval (1.000000 evts/sec). Peak interval rate since start "
         "is 1.000000 evts/sec"},
        {60, 600,
         "Posted 60 messages in last 600 sec interval (0.100000 evts/sec). Peak interval rate since start is "
         "1.000000 evts/sec"},
        {1, 0,
         "Posted 1 message in last 1 sec interval (1.000000 evts/sec). Peak interval rate since start is "
         "1.000000 evts/sec"},
        {0, 5,
         "Posted 0 messages in last 5 sec interval (0.000000 evts/sec). Peak interval rate since start is "
         "1.000000 evts/sec"},
        {7, 2,
         "Posted 7 messages in last 2 sec interval (3.500000 evts/sec). Peak interval rate since start is "
         "3.500000 evts/sec"},
    };
    ClockedStatistics statistics;
    statistics.Initialize();
    for (const auto &period : periods) {
        for (int i = 0; i < period.records; ++i)
            statistics.IncrementEventCount();
        // Before firing, the count equals the records fed in this period.
        EXPECT_EQ(statistics.GetNumberOfEventsThisPeriod(), period.records);
        statistics.now += period.seconds;
        CapturedSyslogMessages().clear();
        statistics.OnStatsTimer(nullptr);
        EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{period.line});
        // Firing posts the line and starts the next period at zero.
        EXPECT_EQ(statistics.GetNumberOfEventsThisPeriod(), 0);
    }
}

TEST_F(StatisticsTest, TimerRunsWhileAnySessionForwardsDespiteAStaleLibraryError)
{
    testing::internal::CaptureStdout();
    InitializeEngine("stat_interval=30\nsyslog_port=1514\n", {"-v"});
    testing::internal::GetCapturedStdout();
    StatisticsManager *statistics = StatisticsManager::Instance();
    statistics->Initialize();
    ASSERT_EQ(library.timers.size(), 1u);
    // The 30 second interval becomes a 30000 ms delay, and the timer carries the log session as
    // its argument.
    EXPECT_EQ(library.timers[0].delayMs, 30000u);
    EXPECT_EQ(library.timers[0].argument, library.logSession);

    // A leftover error code set before firing; the timer must still re-arm.
    library.errorCode = 8;
    testing::internal::CaptureStdout();
    library.FireTimer();
    // With -v the line also goes to standard output.
    ASSERT_EQ(CapturedSyslogTexts().size(), 1u);
    // With -v, standard output gets exactly the system log line plus a newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), CapturedSyslogTexts()[0] + "\n");
    ASSERT_EQ(library.timers.size(), 1u) << "a stale error code stopped the statistics";

    statistics->Shutdown();
    ASSERT_EQ(library.timers.size(), 1u) << "one session still forwards";
    testing::internal::CaptureStdout();
    library.FireTimer();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(library.timers.size(), 1u);
    EXPECT_EQ(CapturedSyslogTexts().size(), 2u);

    statistics->Shutdown();
    EXPECT_TRUE(library.timers.empty())
        << "both sessions ended; the loop must be left with nothing to wait for";
}

TEST_F(StatisticsTest, IntervalZeroOrOutOfRangeArmsNoTimerButStillCounts)
{
    // Zero, a negative value and 3000000, which is above the accepted range, each arm no timer.
    for (const char *seconds : {"0", "-1", "3000000"}) {
        testing::internal::CaptureStderr();
        InitializeEngine(std::string("stat_interval=") + seconds + "\nsyslog_port=1514\n");
        testing::internal::GetCapturedStderr();
        StatisticsManager *statistics = StatisticsManager::Instance();
        statistics->Initialize();
        EXPECT_TRUE(library.timers.empty()) << seconds;
        // Each call returns the running count, so counting works without the timer.
        EXPECT_EQ(statistics->IncrementEventCount(), 1);
        EXPECT_EQ(statistics->IncrementEventCount(), 2);
        // Shut down between values, so the next InitializeEngine starts a fresh engine.
        Tarnwick::TarnwickEngine::Shutdown();
    }
}

} // namespace
