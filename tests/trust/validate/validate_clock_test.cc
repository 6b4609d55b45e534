// The validation clock's source: replacing it gives the one it replaces, so
// a held clock ends by putting back whatever was there before.
#include <gtest/gtest.h>

#include <ctime>

#include "trust/validate/clock_at.h"

namespace {

long fixed_clock()
{
    return 1000;
}

TEST(ValidateClock, ReplacingTheSourceGivesTheOneReplaced)
{
    EXPECT_EQ(fwValidate_SetTimeSource(fixed_clock), nullptr) << "the system clock reads as null";
    EXPECT_EQ(fwValidate_Now(), 1000);
    EXPECT_EQ(fwValidate_SetTimeSource(nullptr), fixed_clock);
    const long wall = static_cast<long>(time(nullptr));
    EXPECT_NEAR(fwValidate_Now(), wall, 5);
}

TEST(ValidateClock, HeldClocksNestAndPutBackTheSourceBefore)
{
    fwValidate_SetTimeSource(fixed_clock);
    {
        ClockAt outer(2000);
        EXPECT_EQ(fwValidate_Now(), 2000);
        {
            ClockAt inner(3000);
            EXPECT_EQ(fwValidate_Now(), 3000);
        }
        EXPECT_EQ(fwValidate_Now(), 2000);
    }
    EXPECT_EQ(fwValidate_Now(), 1000);
    fwValidate_SetTimeSource(nullptr);
}

} // namespace
