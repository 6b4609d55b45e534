#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_def.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/identity/sic_id_check.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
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
// that the asymmetric clients of that environment's identity take, on the
// definitions each of their connections borrows; a malformed one stops the
// initialisation.
class CaPinInitTest : public GlueLoopTest {
protected:
    void TearDown() override
    {
        for (_NexalEnv *other : others)
            nexal_env_destroy(other);
        GlueLoopTest::TearDown();
    }
    // An environment with the value as its key, or without the key (null).
    static _NexalEnv *init_with(const char *value)
    {
        const char *args[] = {"prog", "-v", "nexal_sslca_server_ca_sha1", value};
        int argc = 4;
        if (!value)
            return nexal_init(NEXAL_SIC_NAME, kName, 0);
        return nexal_init(NEXAL_SIC_NAME, kName, NEXAL_ARGV, &argc, const_cast<char **>(args), 0);
    }
    _NexalEnv *another(const char *value)
    {
        _NexalEnv *made = init_with(value);
        if (made)
            others.push_back(made);
        return made;
    }
    // Which of the identity's asymmetric clients take a server CA of the
    // fingerprint: "1111" when all four do, "0000" when none.
    static std::string clients_taking(_NexalEnv *of, const unsigned char sha1[20])
    {
        NexalSicId *id = nullptr;
        if (nexal_env_get_sic_id_by_sic_name(of, kName, &id) != 0 || !id)
            return "no identity";
        std::string taken;
        for (const char *method :
             {"asym_sslca", "asym_sslca_comp", "asym_sslca_rc4", "asym_sslca_rc4_comp"}) {
            SicAuthHandler *slot = sic_get_auth_handler(id->handle, method);
            auto *defs = slot ? static_cast<SSLcaDef *>(sic_get_auth_handler_client_opaque(slot)) : nullptr;
            taken += !defs ? '-' : sslca__asym_ca_pin_matches(defs, sha1) ? '1' : '0';
        }
        return taken;
    }

    static constexpr char kName[] = "cn=client,o=x";
    std::vector<_NexalEnv *> others;
};

const unsigned char other_fingerprint[20] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                             0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};

// Environments alive side by side: each identity's clients take the CA of
// their own environment's key and no other, and one without the key none.
TEST_F(CaPinInitTest, EachEnvironmentsClientsTakeTheirOwnPin)
{
    env = init_with("0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10ef");
    ASSERT_NE(env, nullptr);
    _NexalEnv *unpinned = another(nullptr);
    ASSERT_NE(unpinned, nullptr);
    _NexalEnv *pinned_elsewhere = another("DE:AD:BE:EF:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10");
    ASSERT_NE(pinned_elsewhere, nullptr);
    EXPECT_EQ(clients_taking(env, fingerprint), "1111");
    EXPECT_EQ(clients_taking(env, other_fingerprint), "0000");
    EXPECT_EQ(clients_taking(unpinned, fingerprint), "0000");
    EXPECT_EQ(clients_taking(unpinned, other_fingerprint), "0000");
    EXPECT_EQ(clients_taking(pinned_elsewhere, fingerprint), "0000");
    EXPECT_EQ(clients_taking(pinned_elsewhere, other_fingerprint), "1111");
}

// The pin ends with its environment: one made afterwards without the key
// takes no CA, and one with another key only its own.
TEST_F(CaPinInitTest, PinEndsWithItsEnvironment)
{
    _NexalEnv *first = init_with("0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10ef");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(clients_taking(first, fingerprint), "1111");
    nexal_env_destroy(first);
    env = init_with(nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(clients_taking(env, fingerprint), "0000");
    _NexalEnv *later = another("DEADBEEF0102030405060708090A0B0C0D0E0F10");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(clients_taking(later, fingerprint), "0000");
    EXPECT_EQ(clients_taking(later, other_fingerprint), "1111");
}

TEST_F(CaPinInitTest, MalformedFingerprintFailsTheInitialisation)
{
    Lines lines;
    EXPECT_EQ(init_with("0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10"), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(lines.has("nexal_init_sic_id_internal: nexal_sslca_server_ca_sha1 "
                          "\"0a1b2c3d4e5f60718293a4b5c6d7e8f900ff10\" is not a SHA-1 fingerprint"));
}

} // namespace
