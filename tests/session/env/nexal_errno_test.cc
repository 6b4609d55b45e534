// The error code and its texts; the version values.
#include "session/env/nexal_errno.h"

#include <gtest/gtest.h>

#include <string>

#include "session/env/nexal_version.h"
#include "session/session_test_support.h"

namespace {

class Errno : public SessionTest {};

TEST_F(Errno, EveryCodeHasItsText)
{
    // The texts are indexed by code from 0 to 20 and must match byte for byte.
    const char *const texts[] = {
        "NO Error",
        "Unknown Error",
        "Socket layer error",
        "System error (look at errno)",
        "Argument is NULL or lacks some data",
        "Unknown comm type",
        "Server is not running (localy)",
        "Bad session ID value",
        "Comm is not connected/Unable to connect",
        "Recieved datagram is bad",
        "BAD attribute in vararg routine",
        "Session is closed (just before destroy)",
        "Failed to malloc",
        "Failed to open file",
        "Error during socket creation",
        "Datagram length is too short for reading",
        "Datagram length is too short for writing",
        "BAD type of nexal-info  or other info error",
        "Communication path is congested",
        "SIC intialization error",
        "Multiple SIC identity error",
    };
    for (int code = 0; code < 21; code++)
        EXPECT_STREQ(nexal_errno_str(code), texts[code]) << code;
}

TEST_F(Errno, CodesOutsideTheTableHaveTheUnknownText)
{
    // A code past the table logs its value and gives the generic unknown text.
    EXPECT_STREQ(nexal_errno_str(21), "Unknown error value.");
    EXPECT_TRUE(logged("Unknown error value (21)"));
    EXPECT_STREQ(nexal_errno_str(1000), "Unknown error value.");

    // A negative code stands for the current one, also when that is outside
    // the table.
    nexal_errno = 12;
    EXPECT_STREQ(nexal_errno_str(-1), "Failed to malloc");
    nexal_errno = -1;
    EXPECT_STREQ(nexal_errno_str(-5), "Unknown error value.");
}

TEST_F(Errno, SetReturnsThePreviousCodeAndSaysSo)
{
    // Setting returns the old code. The log line pads both codes to width 2 and names the new
    // code's text.
    EXPECT_EQ(nexal_set_errno(10), 0);
    EXPECT_EQ(nexal_set_errno(4), 10);
    EXPECT_EQ(nexal_errno, 4);
    EXPECT_TRUE(logged("NEXAL_SET_ERRNO: err =  4  Argument is NULL or lacks some data (pre = 10)"));
    nexal_set_errno(-1);
    EXPECT_TRUE(logged("NEXAL_SET_ERRNO: err = -1  Unknown error value. (pre =  4)"));
}

TEST(Version, ValuesAndFullText)
{
    int version = 0, patch = 0, build = 0;
    const char *name = nullptr, *full = nullptr;
    nexal_get_sdk_version(&version, &patch, &build, &name, &full);
    EXPECT_EQ(version, 6000);
    EXPECT_EQ(patch, 1);
    EXPECT_EQ(build, 591000005);
    EXPECT_STREQ(name, "Nexal SDK 6.0");
    EXPECT_STREQ(full, "Nexal SDK 6.0 patch=1 build=591000005 6.0");
    // Every output pointer may be null, and this call is made to show the function accepts that.
    nexal_get_sdk_version(nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace
