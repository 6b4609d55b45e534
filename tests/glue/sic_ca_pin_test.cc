#include <gtest/gtest.h>

#include <string>

#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_finish.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/identity/sic_id_check.h"
#include "session/env/nexal_errno.h"
#include "tests/glue/glue_loop_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

const unsigned char fingerprint[20] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71, 0x82, 0x93,
                                       0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9, 0x00, 0xff, 0x10, 0xef};

struct ParseCase {
    const char *text;
    bool good;
};

const ParseCase parse_cases[] = {
    {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:EF", true},
    {"0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9:00:ff:10:ef", true},
    {"0A1B2C3D4E5F60718293A4B5C6D7E8F900FF10EF", true},
    {"0a1b2c3d4e5f60718293a4b5c6d7e8f900Ff10eF", true},
    {"", false},
    {"0A1B2C3D4E5F60718293A4B5C6D7E8F900FF10", false},     // 19 bytes
    {"0A1B2C3D4E5F60718293A4B5C6D7E8F900FF10EF00", false}, // 21 bytes
    {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10", false},
    {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:EF:", false},
    {"0G1B2C3D4E5F60718293A4B5C6D7E8F900FF10EF", false},
    {"0A1B2C3D4E5F60718293A4B5C6D7E8F900FF10E ", false},
    {"0A-1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:EF", false},
    {"0A1:B2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:EF", false},
    {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00:FF:10:E\xc3", false},
    {"SHA1 Fingerprint=0A1B2C3D4E5F60718293A4B5C6D7E8F900FF10EF", false},
};

TEST(CaPinTest, FingerprintTextIsFortyDigitsWithOrWithoutColons)
{
    for (const ParseCase &c : parse_cases) {
        SCOPED_TRACE(c.text);
        unsigned char read[20];
        memset(read, 0x55, sizeof read);
        EXPECT_EQ(sic_id__parse_ca_sha1(c.text, read), c.good);
        if (c.good)
            EXPECT_EQ(memcmp(read, fingerprint, sizeof read), 0);
        else
            EXPECT_EQ(read[0], 0x55) << "a refused text leaves the output alone";
    }
    EXPECT_FALSE(sic_id__parse_ca_sha1(nullptr, nullptr));
}

// The start-up check of the configured value reads it as the library does:
// the same verdict for each text, and why for one it refuses.
TEST(CaPinTest, TheStartUpCheckReadsTheValueAsTheLibraryDoes)
{
    for (const ParseCase &c : parse_cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_EQ(nexal_check_ca_sha1(c.text, &why), c.good ? 0 : -1);
        EXPECT_EQ(why,
                  c.good ? ""
                         : "not a SHA-1 fingerprint (40 hexadecimal digits, with or without a colon between "
                           "each two)");
    }
}

// The key given to nexal_init as a configuration value pins the server CA
// the asymmetric client takes; a malformed one stops the initialisation.
class CaPinInitTest : public GlueLoopTest {
protected:
    void SetUp() override
    {
        GlueLoopTest::SetUp();
        sslca_clear_asym_ca_pin();
    }
    void TearDown() override
    {
        sslca_clear_asym_ca_pin();
        GlueLoopTest::TearDown();
    }
    _NexalEnv *init_with(const char *value)
    {
        const char *args[] = {"prog", "-v", "nexal_sslca_server_ca_sha1", value};
        int argc = 4;
        return nexal_init(NEXAL_SIC_NAME, "cn=client,o=x", NEXAL_ARGV, &argc, const_cast<char **>(args), 0);
    }
};

TEST_F(CaPinInitTest, ConfiguredFingerprintIsPinned)
{
    env = init_with("0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10ef");
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(sslca__asym_ca_pin_matches(fingerprint));
}

TEST_F(CaPinInitTest, AbsentKeyPinsNothing)
{
    env = nexal_init(NEXAL_SIC_NAME, "cn=client,o=x", 0);
    ASSERT_NE(env, nullptr);
    EXPECT_FALSE(sslca__asym_ca_pin_matches(fingerprint));
}

TEST_F(CaPinInitTest, MalformedFingerprintFailsTheInitialisation)
{
    Lines lines;
    EXPECT_EQ(init_with("0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10"), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(lines.has("nexal_init_sic_id_internal: nexal_sslca_server_ca_sha1 "
                          "\"0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10\" is not a SHA-1 fingerprint"));
    EXPECT_FALSE(sslca__asym_ca_pin_matches(fingerprint));
}

} // namespace
