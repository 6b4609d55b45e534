// Path and signature validation of chains the openssl tool made, each
// chain also put to "openssl verify -x509_strict": the two agree, or the
// row names why they differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/blacklist/fwcert_black_list.h"
#include "trust/validate/internal/validation_steps.h"
#include "trust/validate/path_test_pki.h"
#include "trust/validate/path_validate.h"

namespace {

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

struct ChainCase {
    const char *name;
    std::vector<std::string> chain; // level 0 first, "-" an empty slot
    long offset;                    // seconds from the fixture's now
    int path_rc, path_level;
    int sig_rc, sig_level;
    const char *anchor; // the tool's trusted certificate; empty: not compared
    bool tool_ok;
    const char *difference; // why the tool's verdict differs from ours
};

const ChainCase kChains[] = {
    {"full chain", {"leaf", "inter", "root"}, 0, 0, -1, 0, -1, "root", true, ""},
    {"chain below the root", {"leaf", "inter"}, 0, 0, -1, 0, -1, "root", true, ""},
    {"root alone", {"root"}, 0, 0, -1, 0, -1, "root", true, ""},
    {"lone certificate is not verified", {"forged_leaf"}, 0, 0, -1, 0, -1, "", false, ""},
    {"SHA-1 signature", {"leaf_sha1", "root"}, 0, 0, -1, 0, -1, "root", true, ""},
    {"path length 0 over a leaf", {"pl0_leaf", "pl0", "root"}, 0, 0, -1, 0, -1, "root", true, ""},
    {"path length 0 over a CA",
     {"pl0_sub_leaf", "pl0_sub", "pl0", "root"},
     0,
     -995,
     2,
     0,
     -1,
     "root",
     false,
     ""},
    // Both intermediates have the same key: only the names tell them apart.
    {"issuer name does not link", {"leaf", "pl0", "root"}, 0, -994, 0, 0, -1, "root", false, ""},
    {"leaf signed by another key", {"forged_leaf", "inter", "root"}, 0, 0, -1, -993, 0, "root", false, ""},
    {"root of another key", {"leaf", "inter", "fake_root"}, 0, 0, -1, -993, 1, "fake_root", false, ""},
    {"empty slot", {"leaf", "-", "root"}, 0, -1000, 1, -1000, 1, "", false, ""},
    {"within the start grace",
     {"leaf", "inter", "root"},
     -kHour - 7000,
     0,
     -1,
     0,
     -1,
     "root",
     false,
     "grace"},
    {"before the start grace", {"leaf", "inter", "root"}, -kHour - 7201, -999, 2, 0, -1, "root", false, ""},
    {"top expired", {"leaf", "inter", "root"}, kDay, -998, 2, 0, -1, "root", false, ""},
    {"top expired, below the root", {"leaf", "inter"}, 2 * kDay, -998, 1, 0, -1, "root", false, ""},
    {"critical extension of an issuer",
     {"crit_ext_leaf", "crit_ext", "root"},
     0,
     -997,
     1,
     0,
     -1,
     "root",
     false,
     ""},
};

TEST(PathValidate, ChainsAgainstTheTool)
{
    const PathPki &pki = PathPki::get();
    for (const ChainCase &c : kChains) {
        SCOPED_TRACE(c.name);
        ClockAt clock(pki.now + c.offset);
        fwCerts chain = pki.chain(c.chain);
        int level = 99;
        long expiry = -5;
        EXPECT_EQ(fwValidatePath(&chain, &level, &expiry), c.path_rc);
        EXPECT_EQ(level, c.path_level);
        if (c.path_rc == 0) {
            EXPECT_EQ(expiry, fwGetChainExpiration(&chain));
        }
        level = 99;
        EXPECT_EQ(fwValidateSignatures(&chain, &level), c.sig_rc);
        EXPECT_EQ(level, c.sig_level);
        if (*c.anchor == '\0')
            continue;
        bool tool_ok = pki.tool_verifies(c.chain, c.anchor, pki.now + c.offset);
        EXPECT_EQ(tool_ok, c.tool_ok);
        bool ours_ok = c.path_rc == 0 && c.sig_rc == 0;
        EXPECT_EQ(ours_ok != tool_ok, *c.difference != '\0') << "ours " << ours_ok << ", tool " << tool_ok;
    }
}

// Every issuer below the root's own certificate must be a CA: basic
// constraints that say so (or version 1) and, with any key usage,
// keyCertSign. The root's own certificate keeps the lenient rules.
TEST(PathValidate, IssuersMustBeCAs)
{
    const PathPki &pki = PathPki::get();
    const ChainCase cases[] = {
        {"no basic constraints", {"no_bc_leaf", "no_bc", "root"}, 0, -996, 0, 0, -1, "root", false, ""},
        {"no extensions", {"no_ext_leaf", "no_ext", "root"}, 0, -996, 0, 0, -1, "root", false, ""},
        {"not a CA", {"not_ca_leaf", "not_ca", "root"}, 0, -996, 0, 0, -1, "root", false, ""},
        {"key usage without keyCertSign",
         {"ku_plain_leaf", "ku_plain", "root"},
         0,
         -992,
         1,
         0,
         -1,
         "root",
         false,
         ""},
        {"critical key usage without keyCertSign",
         {"ku_critical_leaf", "ku_critical", "root"},
         0,
         -992,
         1,
         0,
         -1,
         "root",
         false,
         ""},
        {"version 1", {"v1_leaf", "v1", "root"}, 0, 0, -1, 0, -1, "root", false, "version-1 issuer"},
        {"a CA", {"ca_ok_leaf", "ca_ok", "root"}, 0, 0, -1, 0, -1, "root", true, ""},
        // The top of the chain is not the root's own certificate: strict.
        {"no basic constraints at the top", {"no_bc_leaf", "no_bc"}, 0, -996, 0, 0, -1, "root", false, ""},
        {"root without basic constraints, plain key usage",
         {"lax_root_leaf", "lax_root"},
         0,
         0,
         -1,
         0,
         -1,
         "lax_root",
         false,
         "lenient root"},
        {"root with critical key usage",
         {"ku_root_leaf", "ku_root"},
         0,
         -992,
         1,
         0,
         -1,
         "ku_root",
         false,
         ""},
        {"root that is not a CA", {"leaf_root_leaf", "leaf_root"}, 0, -996, 0, 0, -1, "leaf_root", false, ""},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClockAt clock(pki.now);
        fwCerts chain = pki.chain(c.chain);
        int level = 99;
        EXPECT_EQ(fwValidatePath(&chain, &level, nullptr), c.path_rc);
        EXPECT_EQ(level, c.path_level);
        EXPECT_EQ(fwValidateSignatures(&chain, &level), 0);
        bool tool_ok = pki.tool_verifies(c.chain, c.anchor, pki.now);
        EXPECT_EQ(tool_ok, c.tool_ok);
        EXPECT_EQ((c.path_rc == 0) != tool_ok, *c.difference != '\0');
    }
}

TEST(PathValidate, EmptyOrNullChainIsBadInput)
{
    fwCerts empty(3);
    int level = 99;
    EXPECT_EQ(fwValidatePath(nullptr, &level, nullptr), -1000);
    EXPECT_EQ(fwValidatePath(&empty, &level, nullptr), -1000);
    EXPECT_EQ(fwValidateSignatures(nullptr, &level), -1000);
    EXPECT_EQ(fwValidateSignatures(&empty, nullptr), -1000);
}

// The settings reach every level: a black-listed intermediate fails at its
// level, and a start grace of 0 refuses what the default grace takes.
TEST(PathValidate, SettingsApplyAtEveryLevel)
{
    const PathPki &pki = PathPki::get();
    fwCerts chain = pki.chain({"leaf", "inter", "root"});
    auto *list = new fwcert_black_list(10);
    list->Add(*chain.Get(1)->SerialNum());
    ASSERT_EQ(list->IsExist(chain.Get(1)), 1);
    ValidateParams params;
    params.Set_BlackList(list);
    fwcert_black_list::free(list);
    ClockAt clock(pki.now);
    int level = 99;
    EXPECT_EQ(fwValidatePath(&chain, &level, nullptr, params), -1002);
    EXPECT_EQ(level, 1);

    ClockAt early(pki.now - kHour - 60);
    EXPECT_EQ(fwValidatePath(&chain, &level, nullptr), 0);
    ValidateParams no_grace;
    no_grace.Set_cert_start_grace(0);
    EXPECT_EQ(fwValidatePath(&chain, &level, nullptr, no_grace), -999);
    EXPECT_EQ(level, 2);
}

} // namespace
