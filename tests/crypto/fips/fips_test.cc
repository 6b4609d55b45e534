// The FIPS mode setting: read once from the registry, and the restart of a
// failed self-test only in FIPS mode.
#include "crypto/fips/fips.h"

#include <gtest/gtest.h>

#include "crypto/crypto_registry_test_support.h"

namespace {

using Fips = RegistryTest;

// Without a FIPS_140 value IsFIPS140 gives 0 and the SIC key still opens afterwards; fips_reboot
// restarts nothing outside FIPS mode, so restarts stays 0.
TEST_F(Fips, MissingSettingIsOffAndTheKeyIsMade)
{
    EXPECT_EQ(IsFIPS140(), 0);
    registry_entry *key = nullptr;
    ASSERT_EQ(HvxRegOpenKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), "SOFTWARE\\Halvorn\\SIC", &key), 0);
    HvxRegCloseKey(key);
    fips_reboot();
    EXPECT_EQ(restarts, 0);
}

TEST_F(Fips, OnlyANonZeroNumberMeansFipsMode)
{
    struct Case {
        int type;
        const char *data;
        int length;
        int expected;
    } cases[] = {
        {HVXREG_DWORD, "\1\0\0\0", 4, 1}, {HVXREG_DWORD, "\0\0\1\0", 4, 1},  {HVXREG_DWORD, "\0\0\0\0", 4, 0},
        {HVXREG_SZ, "1", 0, 0},           {HVXREG_BINARY, "\1\0\0\0", 4, 0},
    };
    // fips__forget drops the remembered answer so that each case is read afresh; only the DWORD
    // cases with a nonzero number give 1, and the string and binary types give 0.
    for (const Case &c : cases) {
        ASSERT_EQ(set_value("SOFTWARE\\Halvorn\\SIC", "FIPS_140", c.type, c.data, c.length), 0);
        fips__forget();
        EXPECT_EQ(IsFIPS140(), c.expected) << "type " << c.type;
    }
}

// Setting the value back to 0 changes nothing after the first read; the process still counts as
// FIPS mode, so fips_reboot restarts once.
TEST_F(Fips, SettingIsReadOncePerProcess)
{
    ASSERT_EQ(set_fips(1), 0);
    EXPECT_EQ(IsFIPS140(), 1);
    ASSERT_EQ(set_fips(0), 0);
    EXPECT_EQ(IsFIPS140(), 1);
    fips_reboot();
    EXPECT_EQ(restarts, 1);
}

} // namespace
