// Whether a CRL may be used: its update times against the graces and its
// size, its time-out in the cache, whether it is good for a certificate,
// the settings, and the cache key's matching rules.
#include <gtest/gtest.h>

#include "support/captured_lines.h"
#include "trust/crlcache/crl_cache_test_support.h"

namespace {

using CrlValidity = CrlCacheTest;

// A size limit relative to the CRL's own DER length.
enum SizeLimit { NoLimit, OneBelow, Exact, Negative };

struct ValidityCase {
    const char *what;
    long this_update, next_update; // relative to now; next 0: none
    int start_grace, end_grace;    // the parameters' (-1: the settings')
    int lib_start, lib_end;        // the settings'
    int check_this, check_next;
    SizeLimit limit;
    int expected;
};

// Results are 0 for usable, 1 for past nextUpdate beyond the end grace, -1 for before thisUpdate
// beyond the start grace, and -2 for larger than the size limit. The graces are inclusive: with an
// end grace of 600, a nextUpdate 600 seconds ago passes and one 601 seconds ago fails. A parameter
// grace of 0 overrides the settings' 600. The last cases show the order of tests: expired first,
// then not yet valid, then size.
TEST_F(CrlValidity, UpdateTimesGracesAndSizeInOrder)
{
    const ValidityCase cases[] = {
        {"current", -100, 100, -1, -1, 600, 600, 1, 1, NoLimit, 0},
        {"past nextUpdate within the grace", -9000, -600, -1, -1, 600, 600, 1, 1, NoLimit, 0},
        {"past nextUpdate beyond the grace", -9000, -601, -1, -1, 600, 600, 1, 1, NoLimit, 1},
        {"end grace of the parameters", -9000, -1, -1, 0, 600, 600, 1, 1, NoLimit, 1},
        {"end grace of the settings", -9000, -51, -1, -1, 600, 50, 1, 1, NoLimit, 1},
        {"nextUpdate not tested", -9000, -5000, -1, -1, 600, 600, 1, 0, NoLimit, 0},
        {"no nextUpdate", -9000, 0, -1, -1, 600, 600, 1, 1, NoLimit, 0},
        {"before thisUpdate within the grace", 600, 9000, -1, -1, 600, 600, 1, 1, NoLimit, 0},
        {"before thisUpdate beyond the grace", 601, 9000, -1, -1, 600, 600, 1, 1, NoLimit, -1},
        {"start grace of the parameters", 1, 9000, 0, -1, 600, 600, 1, 1, NoLimit, -1},
        {"start grace of the settings", 101, 9000, -1, -1, 100, 600, 1, 1, NoLimit, -1},
        {"thisUpdate not tested", 5000, 9000, -1, -1, 600, 600, 0, 1, NoLimit, 0},
        {"expired is told before not yet valid", 5000, -5000, -1, -1, 600, 600, 1, 1, NoLimit, 1},
        {"one byte too big", -100, 100, -1, -1, 600, 600, 1, 1, OneBelow, -2},
        {"exactly the limit", -100, 100, -1, -1, 600, 600, 1, 1, Exact, 0},
        {"negative limit is no limit", -100, 100, -1, -1, 600, 600, 1, 1, Negative, 0},
        {"expired is told before too big", -9000, -5000, -1, -1, 600, 600, 1, 1, OneBelow, 1},
        {"not yet valid is told before too big", 5000, 9000, -1, -1, 600, 600, 1, 1, OneBelow, -1},
    };
    for (const ValidityCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the two update times are given. A next_update of 0 is passed on as 0, which builds
        // a CRL with no nextUpdate.
        CrlPtr crl = root_crl({kNow + c.this_update, c.next_update == 0 ? 0 : kNow + c.next_update});
        int size = static_cast<int>(crl->BufLen());
        // A 700-byte CRL gets a limit of 699 for OneBelow and 700 for Exact. NoLimit passes 0 and
        // Negative passes -1, and both leave the size untested.
        int limit = c.limit == OneBelow ? size - 1 : c.limit == Exact ? size : c.limit == Negative ? -1 : 0;
        fwCRLCache_SetGracePeriod(c.lib_start, c.lib_end);
        // Positions five to nine carry the start grace, end grace, thisUpdate and nextUpdate test
        // flags and the size limit, as the table's fields name them.
        ValidateParams params(1, 0, -1, -1, c.start_grace, c.end_grace, c.check_this, c.check_next, limit, 0);
        EXPECT_EQ(fwCRL_CRLisValid(crl.get(), params), c.expected);
    }
}

// Each CRL is ten seconds outside its window, so under the default parameters and settings it
// passes only through a grace. The captured lines tell which grace let it through.
TEST_F(CrlValidity, GraceLinesSayWhyACrlPassed)
{
    ValidateParams params;
    CapturedLines lines;
    CrlPtr late = root_crl({kNow - 9000, kNow - 10});
    CrlPtr early = root_crl({kNow + 10, kNow + 9000});
    EXPECT_EQ(fwCRL_CRLisValid(late.get(), params), 0);
    EXPECT_EQ(fwCRL_CRLisValid(early.get(), params), 0);
    EXPECT_TRUE(lines.has("fwCRL_CRLisValid: CRL valid due to grace end period"));
    EXPECT_TRUE(lines.has("fwCRL_CRLisValid: CRL valid due to grace start period"));
}

struct TimeoutCase {
    const char *what;
    int code;
    bool with_crl;
    long next_update; // relative to now; 0: none
    int end_grace, check_next, set_timeout;
    int expected;
};

// Time-outs are in seconds. A positive code is returned as is, and 0 and -3 give 0. Code -2 gives
// the cache time-out even with no CRL: 86400 by default, and 60 when set lower. Code -1 gives the
// time left to nextUpdate plus the end grace: 1000 + 600 = 1600, or 1000 with a parameter grace of
// 0. Past both, 600 - 1000 is negative and gives 0. With no nextUpdate or no nextUpdate test, -1
// falls back to the cache time-out, and with no CRL it gives 0.
TEST_F(CrlValidity, TimeoutOfEachCode)
{
    const TimeoutCase cases[] = {
        {"code 0 caches nothing", 0, true, 1000, -1, 1, 0, 0},
        {"a positive code is the time-out", 500, true, 1000, -1, 1, 0, 500},
        {"-2 is the cache time-out", -2, true, 1000, -1, 1, 0, 86400},
        {"-2 after a time-out below the minimum", -2, true, 1000, -1, 1, 10, 60},
        {"-2 after a time-out set", -2, false, 0, -1, 1, 3600, 3600},
        {"-1 lasts till nextUpdate and the end grace", -1, true, 1000, -1, 1, 0, 1600},
        {"-1 with the parameters' end grace", -1, true, 1000, 0, 1, 0, 1000},
        {"-1 without a nextUpdate test", -1, true, 1000, -1, 0, 0, 86400},
        {"-1 without a nextUpdate", -1, true, 0, -1, 1, 0, 86400},
        {"-1 past nextUpdate and grace", -1, true, -1000, -1, 1, 0, 0},
        {"-1 without a CRL", -1, false, 0, -1, 1, 0, 0},
        {"other negative codes", -3, true, 1000, -1, 1, 0, 0},
    };
    for (const TimeoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A set_timeout of 0 restores the default, so a time-out set by an earlier case does not
        // carry over.
        fwCRLCache_SetTimeout(c.set_timeout == 0 ? kCRLCacheDefaultTimeout : c.set_timeout);
        CrlPtr crl =
            c.with_crl ? root_crl({kNow - 100, c.next_update == 0 ? 0 : kNow + c.next_update}) : nullptr;
        ValidateParams params(1, 0, -1, -1, -1, c.end_grace, 1, c.check_next, 0, 0);
        EXPECT_EQ(fwCRLCache_Timeout(crl.get(), params, c.code), c.expected);
    }
}

// A time-out of 10 is stored and logged as 60, the minimum. The grace and use settings read back
// as set. The built-in defaults (grace 600, one use per 86400-second window) stay unchanged, which
// the fixture's teardown relies on to restore the settings.
TEST_F(CrlValidity, SettingsKeepTheirBuiltInDefaults)
{
    CapturedLines lines;
    fwCRLCache_SetTimeout(10);
    fwCRLCache_SetGracePeriod(30, 40);
    fwCRLCache_SetCRLCacheUse(5, 600);
    int start = 0, end = 0, uses = 0, window = 0;
    fwCRLCache_GetGracePeriod(&start, &end);
    fwCRLCache_GetCRLCacheUse(&uses, &window);
    EXPECT_EQ(fwCRLCache_GetTimeout(), 60);
    EXPECT_EQ(start, 30);
    EXPECT_EQ(end, 40);
    EXPECT_EQ(uses, 5);
    EXPECT_EQ(window, 600);
    EXPECT_TRUE(lines.has("fwCRLCache_SetTimeout: 60"));
    EXPECT_TRUE(lines.has("fwCRLCache_SetGracePeriod: start = 30, end = 40"));

    EXPECT_EQ(fwCRLCache_GetDefaultGracePeriod(), 600);
    fwCRLCache_GetDefaultCRLUse(&uses, &window);
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(window, 86400);
}

// A CRL without an issuing distribution point covers the leaf. With one, it must name the leaf's
// point, and a CA-only CRL covers only a certificate passed as a CA. A CRL signed by another key
// is refused even though its issuer name is the root's.
TEST_F(CrlValidity, GoodForCertNeedsCoverageAndTheIssuersSignature)
{
    CachePki &pki = CachePki::get();
    const std::string other = "http://crl.example.test/other.crl";
    struct {
        const char *what;
        CrlShape shape;
        fwCert *cert;
        int is_ca;
        int expected;
    } cases[] = {
        {"no issuing point", {}, pki.leaf.get(), 0, 1},
        {"the leaf's point", {.points = {kLeafPoint}}, pki.leaf.get(), 0, 1},
        {"another point", {.points = {other}}, pki.leaf.get(), 0, 0},
        {"users only, for a user", {.points = {kLeafPoint}, .kind = fwCRL_USERS_ONLY}, pki.leaf.get(), 0, 1},
        {"CAs only, for a user", {.points = {kLeafPoint}, .kind = fwCRL_CA_ONLY}, pki.leaf.get(), 0, 0},
        {"CAs only, for a CA", {.points = {kLeafPoint}, .kind = fwCRL_CA_ONLY}, pki.ca.get(), 1, 1},
        {"signed by a stranger's key", {.forged = true}, pki.leaf.get(), 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        CrlPtr crl = root_crl(c.shape);
        EXPECT_EQ(fwCRL_good_for_cert(crl.get(), c.cert, pki.root.get(), c.is_ca), c.expected);
    }
    // One CRL serves the remaining checks. Passing the leaf as issuer fails the signature check
    // and logs why, and a null CRL, certificate or issuer gives 0.
    CrlPtr crl = root_crl({});
    CapturedLines lines;
    EXPECT_EQ(fwCRL_good_for_cert(crl.get(), pki.leaf.get(), pki.leaf.get(), 0), 0)
        << "the leaf did not sign it";
    EXPECT_TRUE(lines.has("fwCRL_good_for_cert: signature verification failed: "));
    EXPECT_EQ(fwCRL_good_for_cert(nullptr, pki.leaf.get(), pki.root.get(), 0), 0);
    EXPECT_EQ(fwCRL_good_for_cert(crl.get(), nullptr, pki.root.get(), 0), 0);
    EXPECT_EQ(fwCRL_good_for_cert(crl.get(), pki.leaf.get(), nullptr, 0), 0);
}

// Keys are built from a distribution point, a kind and an issuer name, and equality is checked
// both ways. A missing issuer matches any issuer, but a missing point matches only another missing
// point.
TEST(CrlCacheKey, MatchingRules)
{
    fwGeneralName a = uri_name("http://a.example.test/a.crl");
    fwGeneralName b = uri_name("http://a.example.test/b.crl");
    struct {
        const char *what;
        const fwGeneralName *dp1;
        fwCRL_contents kind1;
        const char *issuer1;
        const fwGeneralName *dp2;
        fwCRL_contents kind2;
        const char *issuer2;
        bool equal;
    } cases[] = {
        {"the same", &a, fwCRL_ALL, "root", &a, fwCRL_ALL, "root", true},
        {"another kind", &a, fwCRL_ALL, "root", &a, fwCRL_USERS_ONLY, "root", false},
        {"another issuer", &a, fwCRL_ALL, "root", &a, fwCRL_ALL, "other", false},
        {"one without issuer", &a, fwCRL_ALL, nullptr, &a, fwCRL_ALL, "root", true},
        {"another point", &a, fwCRL_ALL, nullptr, &b, fwCRL_ALL, nullptr, false},
        {"both without point", nullptr, fwCRL_CA_ONLY, nullptr, nullptr, fwCRL_CA_ONLY, nullptr, true},
        {"one without point", &a, fwCRL_ALL, nullptr, nullptr, fwCRL_ALL, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fwCRL_Cache_key one(c.dp1, c.kind1, c.issuer1), two(c.dp2, c.kind2, c.issuer2);
        ASSERT_TRUE(one.OK());
        EXPECT_EQ(one.Equal(two), c.equal);
        EXPECT_EQ(two.Equal(one), c.equal);
        // Hashes are compared only for equal keys whose issuers are both present or both missing,
        // so the pair where one key lacks an issuer is left out.
        if (c.equal && (c.issuer1 == nullptr) == (c.issuer2 == nullptr)) {
            EXPECT_EQ(one.Hash(), two.Hash());
        }
    }
}

} // namespace
