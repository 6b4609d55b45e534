/*
 * Tests the time-to-text helpers of timeutil.h with TZ set to UTC, so each fixed instant has a
 * single text. The fixture saves TZ before each test and restores or unsets it after, calling
 * tzset both times. It also clears log_fulldate, which turns ltime's output into a one-line full
 * date. ltime keeps the day of its last call, and the cases show it adding a "Date:" line when the
 * day changes.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/util/timeutil.h"

namespace {

class TimeUtil : public testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = getenv("TZ");
        saved_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ now, so the UTC setting takes effect for this test.
        tzset();
        log_fulldate = 0;
    }
    void TearDown() override
    {
        if (saved_tz)
            setenv("TZ", saved_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        log_fulldate = 0;
    }
    std::optional<std::string> saved_tz;
};

// 2026-12-10 22:05:01 UTC and a few related instants.
constexpr time_t DEC10 = 1796940301;
constexpr time_t DEC11 = DEC10 + 86400;
constexpr time_t JAN1_1999 = 915159845;  // 1999-01-01 03:04:05
constexpr time_t MAR5_2026 = 1772672400; // 2026-03-05 01:00:00

TEST_F(TimeUtil, LtimeFirstAndLaterCalls)
{
    // This call only sets the day ltime remembers; its text is not checked.
    ltime(DEC10);
    EXPECT_STREQ(ltime(DEC11), "Date: Dec 11, 2026\n22:05:01");
    EXPECT_STREQ(ltime(DEC11 + 60), "22:06:01");
    // The hour is padded with a space, not a zero: one o'clock shows as " 1:00:00".
    EXPECT_STREQ(ltime(MAR5_2026), "Date: Mar 5, 2026\n 1:00:00");
    EXPECT_STREQ(ltime(MAR5_2026 + 1), " 1:00:01");
    log_fulldate = 1;
    // With log_fulldate on, ltime puts day, month and year on the same line as the time, even for
    // a day it has just shown.
    EXPECT_STREQ(ltime(MAR5_2026), " 5Mar2026  1:00:00");
}

// The very first call of the process writes the full date even on 1 January;
// a fresh process gives the first call.
TEST_F(TimeUtil, LtimeFirstCallOnFirstOfJanuaryHasTheDate)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary again for the child, so its ltime call is the
    // first in that process; the old style is put back after.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(strcmp(ltime(JAN1_1999), "Date: Jan 1, 1999\n 3:04:05") == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(TimeUtil, Texts)
{
    EXPECT_STREQ(daytime(MAR5_2026), " 1:00:00");
    EXPECT_STREQ(longtime(MAR5_2026), "20260305");
    EXPECT_STREQ(dashtime(DEC10), "10-Dec-2026");
    // dashtime writes two year digits for 1999 and four for 2026.
    EXPECT_STREQ(dashtime(JAN1_1999), "1-Jan-99");
    EXPECT_STREQ(sltime(DEC10), "10Dec2026 22:05:01");
    // An hour before DEC10 is still 10 December, so date_eq gives 1.
    EXPECT_EQ(date_eq(DEC10, DEC10 - 3600), 1);
    EXPECT_EQ(date_eq(DEC10, DEC11), 0);
    EXPECT_NE(fw_systime(), 0);
}

TEST_F(TimeUtil, SltimeIntoCallerBuffer)
{
    char buf[64];
    int size = 10;
    // A size of 10 is too small, so the call gives null and sets size to 19, which is 18
    // characters and the 0; with that size the same buffer then works.
    EXPECT_EQ(sltime_r(DEC10, buf, &size), nullptr);
    EXPECT_EQ(size, 19);
    EXPECT_EQ(sltime_r(DEC10, buf, &size), buf);
    EXPECT_STREQ(buf, "10Dec2026 22:05:01");
    EXPECT_EQ(size, 19);
    size = 5;
    // A null buffer gets null and size set to 64; a null size pointer is refused as well.
    EXPECT_EQ(sltime_r(DEC10, nullptr, &size), nullptr);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(sltime_r(DEC10, buf, nullptr), nullptr);
}

TEST_F(TimeUtil, PerThreadResults)
{
    time_t t = DEC10;
    EXPECT_STREQ(hv_ctime_nl(&t), "Thu Dec 10 22:05:01 2026\n");
    EXPECT_STREQ(hv_ctime(&t), "Thu Dec 10 22:05:01 2026");
    struct tm *g = hv_gmtime(&t);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->tm_hour, 22);
    EXPECT_STREQ(hv_asctime(g), "Thu Dec 10 22:05:01 2026");
    EXPECT_STREQ(hv_asctime_nl(g), "Thu Dec 10 22:05:01 2026\n");
    EXPECT_EQ(hv_localtime(&t)->tm_mday, 10);
    EXPECT_EQ(hv_gmtime(nullptr), nullptr);
}

} // namespace
