// The named DH groups: the built-in table against the published groups,
// IKE lookups, and loading groups from configuration objects.
#include <openssl/asn1.h>

#include <cstring>

#include "crypto/crypto_test_support.h"
#include "crypto/dh/dh_test_support.h"
#include "crypto/rsa/rsa_test_support.h"
#include "support/temp_dir.h"

// Takes ownership of bn and frees it, which fits the BN_get_rfc* calls below that allocate a new
// BIGNUM when passed null; the hex is of the minimal big-endian bytes.
static std::string bn_hex(BIGNUM *bn)
{
    Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return hex(bytes);
}

// Each built-in entry is checked for its name, private bit count and modulus length in bytes, and,
// where a published RFC prime exists, for the exact modulus.
TEST_F(DhTableTest, BuiltInGroupsAreThePublishedOnes)
{
    struct Row {
        const char *name;
        int priv_bits;
        int mod_len;
        std::string mod_hex; // empty: not a published RFC group
    };
    const Row rows[] = {
        {"isakmp", 160, 96, bn_hex(BN_get_rfc2409_prime_768(nullptr))},
        {"isakmp1024", 192, 128, bn_hex(BN_get_rfc2409_prime_1024(nullptr))},
        {"isakmp1536", 256, 192, bn_hex(BN_get_rfc3526_prime_1536(nullptr))},
        {"group14", 256, 256, bn_hex(BN_get_rfc3526_prime_2048(nullptr))},
        {"skip512", 128, 64, ""},
        {"skip1024", 400, 128, ""},
        {"rvq512", 128, 64,
         "2a63c32e05dc1a42159fcd6d9cddc37f3695a66d44cc08bd5bd027d71ab20b56"
         "841275611543064828030257d0fd29ed8d4552e399deeeaa66328e8e77dd323d"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fwDhParams params(row.name, 0);
        ASSERT_TRUE(params.OK());
        EXPECT_STREQ(params.Name(), row.name);
        EXPECT_EQ(params.PrivBits(), row.priv_bits);
        // PrivBytes rounds up: 160 bits gives 20 bytes, and 400 gives 50.
        EXPECT_EQ(params.PrivBytes(), (row.priv_bits + 7) / 8);
        EXPECT_EQ(params.ModLen(), row.mod_len);
        if (!row.mod_hex.empty()) {
            EXPECT_EQ(hex(params.Mod(), static_cast<size_t>(params.ModLen())), row.mod_hex);
        }
        // Every group except rvq512 must have the single-byte generator 2.
        if (strcmp(row.name, "rvq512") != 0) {
            EXPECT_EQ(hex(params.Gen(), static_cast<size_t>(params.GenLen())), "02");
        }
    }
}

TEST_F(DhTableTest, LookupByNameTakesTheBitCountGiven)
{
    // The second argument replaces the table's count: skip1024 would give 400 bits, but here it
    // gives 256 bits and 32 bytes.
    EXPECT_EQ(fwDhParams("skip1024", 256).PrivBits(), 256);
    EXPECT_EQ(fwDhParams("skip1024", 256).PrivBytes(), 32);
    EXPECT_FALSE(fwDhParams("unknown", 0).OK());
    EXPECT_FALSE(fwDhParams(nullptr, 0).OK());
    // Names are matched exactly.
    EXPECT_FALSE(fwDhParams("SKIP1024", 0).OK());
}

// A DER DHParameter (SEQUENCE of p and g) of a table group.
static Bytes dh_parameter_der(const char *name)
{
    fwDhParams params(name, 0);
    ASN1_SEQUENCE_ANY *seq = sk_ASN1_TYPE_new_null();
    for (int i = 0; i < 2; ++i) {
        BIGNUM *bn = i == 0 ? BN_bin2bn(params.Mod(), params.ModLen(), nullptr)
                            : BN_bin2bn(params.Gen(), params.GenLen(), nullptr);
        ASN1_TYPE *value = ASN1_TYPE_new();
        // Each BIGNUM becomes a new ASN1_INTEGER owned by its ASN1_TYPE, so the BIGNUM is freed at
        // once and pop_free later releases the sequence and its elements.
        ASN1_TYPE_set(value, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(bn, nullptr));
        sk_ASN1_TYPE_push(seq, value);
        BN_free(bn);
    }
    unsigned char *der = nullptr;
    // With der null, i2d allocates the output buffer, which is copied into bytes and then released
    // with OPENSSL_free.
    int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    Bytes bytes(der, der + len);
    OPENSSL_free(der);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return bytes;
}

TEST_F(DhTableTest, SkipGroupsPassTheToolsCheck)
{
    TempDir dir;
    for (const char *name : {"skip512", "skip1024"}) {
        SCOPED_TRACE(name);
        std::string path = write_file(dir, name, dh_parameter_der(name));
        // stderr is folded into the output so a refusal from the tool shows in the failure
        // message; a group passes only if the tool's success phrase appears.
        std::string out = command_output("openssl dhparam -check -noout -inform DER -in " + path + " 2>&1");
        EXPECT_NE(out.find("DH parameters appear to be ok"), std::string::npos) << out;
    }
}

TEST_F(DhTableTest, IkeNamesAndModulusSizes)
{
    struct NameRow {
        int group;
        const char *name; // null: none
    };
    const NameRow names[] = {
        {1, "Group 1 (768 bit)"},
        {14, "Group 14 (2048 bit)"},
        {20, "Group 20 (384 bit)"},
        {51200, "Group 51200 (512 bit)"},
        {3, nullptr},
        {0, nullptr},
    };
    for (const NameRow &row : names) {
        SCOPED_TRACE(row.group);
        const char *name = FindIKEDHGroupByGrpNum(row.group);
        if (row.name) {
            EXPECT_STREQ(name, row.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    // "group14" is not named for IKE, so its size finds nothing.
    const int sizes[][2] = {{96, 1}, {128, 2}, {192, 5}, {256, -1}, {64, -1}, {0, -1}};
    // Modulus lengths map to group numbers: 96 bytes to 1, 128 to 2 and 192 to 5; a length that no
    // IKE group has gives -1.
    for (const auto &row : sizes)
        EXPECT_EQ(FindIKEDHGroupByModSize(row[0]), row[1]) << row[0];
}

TEST_F(DhTableTest, LoadedIkeGroupsAreFoundByNumberAndSize)
{
    std::string mod = group_mod_hex("isakmp1024");
    // The loaded group borrows isakmp1024's 128-byte modulus, so a size lookup of 128 now answers
    // 7 rather than 2, and its private length of 224 bits comes from the object.
    ASSERT_EQ(load({group("IKE_DH_parameters", "Group 7 (test)", mod, "02", 7, 224)}), 0);
    EXPECT_STREQ(FindIKEDHGroupByGrpNum(7), "Group 7 (test)");
    EXPECT_EQ(FindIKEDHGroupByModSize(128), 7);
    fwDhParams params("Group 7 (test)", 0);
    ASSERT_TRUE(params.OK());
    EXPECT_EQ(params.PrivBits(), 224);
    // The loaded table replaced the built-in one.
    EXPECT_FALSE(fwDhParams("isakmp1024", 0).OK());
}

// Each case loads a list of configuration objects into a restored built-in table, then checks the
// return code and one group that should exist afterwards.
TEST_F(DhTableTest, LoadOutcomes)
{
    std::string mod1024 = group_mod_hex("isakmp1024");
    std::string mod512 = group_mod_hex("skip512");
    struct Case {
        const char *what;
        std::vector<fwset *> objs;
        int rc;
        const char *found; // a group known afterwards, or null for none
        int priv_bits;
    };
    // Broken objects are made by editing a valid one: a modsize of 1032 bits that the 1024-bit
    // modulus does not match, a removed group number, a removed modulus, and a modsize of 1023
    // that is accepted.
    fwset *bad_modsize = group("IKE_DH_parameters", "isakmp-bad", mod1024, "02", 2, 192);
    fwobj_putint(bad_modsize, "modsize", 1032);
    fwset *no_number = group("IKE_DH_parameters", "isakmp-nonumber", mod1024, "02", 2, 192);
    fwobj_remove(no_number, "DH_group_number");
    fwset *no_mod = group("SKIP_DH_parameters", "skip512", mod512, "02");
    fwobj_remove(no_mod, "mod");
    fwset *odd_size = group("IKE_DH_parameters", "isakmp-1023", mod1024, "02", 2, 192);
    fwobj_putint(odd_size, "modsize", 1023);
    // A SKIP object named skip2048 that carries the 2048-bit group14 modulus gets 256 private
    // bits, and an object of an unknown type is skipped while the objects after it still load.
    const Case cases[] = {
        {"skip512", {group("SKIP_DH_parameters", "skip512", mod512, "02")}, 0, "skip512", 128},
        {"skip2048 has a private length",
         {group("SKIP_DH_parameters", "skip2048", group_mod_hex("group14"), "02")},
         0,
         "skip2048",
         256},
        {"rvq512", {group("RVQ_DH_parameters", "rvq512", mod512, "05")}, 0, "rvq512", 128},
        {"unknown type passed over",
         {group("SKIP_DH_parameters", "skip512", mod512, "02"), group("OTHER", "other", mod512, "02"),
          group("SKIP_DH_parameters", "skip1024", mod1024, "02")},
         0,
         "skip1024",
         400},
        {"1023 bits round up to 128 bytes", {odd_size}, 0, "isakmp-1023", 192},
        {"unknown SKIP name", {group("SKIP_DH_parameters", "skip4096", mod512, "02")}, -1, nullptr, 0},
        {"unknown RVQ name", {group("RVQ_DH_parameters", "rvq1024", mod512, "02")}, -1, nullptr, 0},
        {"modsize mismatch", {bad_modsize}, -1, nullptr, 0},
        {"no group number", {no_number}, -1, nullptr, 0},
        {"no modulus", {no_mod}, -1, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the built-in table first, so a failed earlier case, which empties the table,
        // cannot affect this one.
        dh__restore_builtin();
        EXPECT_EQ(load(c.objs), c.rc);
        if (c.found) {
            fwDhParams params(c.found, 0);
            ASSERT_TRUE(params.OK());
            EXPECT_EQ(params.PrivBits(), c.priv_bits);
        } else {
            // A failed load leaves no group at all, not even a built-in one.
            EXPECT_FALSE(fwDhParams("skip512", 0).OK());
            // 96 bytes is the built-in isakmp modulus length, so -1 shows that the built-in IKE
            // groups are gone as well.
            EXPECT_EQ(FindIKEDHGroupByModSize(96), -1);
        }
    }
}

TEST_F(DhTableTest, DestroyLeavesNoGroupUntilTheNextLoad)
{
    std::string mod512 = group_mod_hex("skip512");
    // The built-in table is never freed.
    DestroyDHP();
    EXPECT_TRUE(fwDhParams("skip512", 0).OK());
    ASSERT_EQ(load({group("SKIP_DH_parameters", "skip512", mod512, "02")}), 0);
    // After a load, DestroyDHP frees the loaded table, and nothing falls back to the built-in one
    // until another load.
    DestroyDHP();
    EXPECT_FALSE(fwDhParams("skip512", 0).OK());
    ASSERT_EQ(load({group("SKIP_DH_parameters", "skip512", mod512, "02")}), 0);
    EXPECT_TRUE(fwDhParams("skip512", 0).OK());
}
