// Validating the four-certificate chain in one call: the selected steps in
// their order, the first failure with its level and long text, CRLs that
// came with the chain used for revocation, the asynchronous entry; and the
// revocation verdicts beside those of "openssl verify -crl_check_all" on
// the same chain and CRLs.
#include <gtest/gtest.h>

#include <optional>

#include "support/captured_lines.h"
#include "trust/revoke/revocation_test_pki.h"
#include "trust/validate/chain_validate.h"

namespace {

constexpr int kAll =
    fwValCerts_PATH | fwValCerts_SIGNATURES | fwValCerts_REVOCATION | fwValCerts_NAME_CONSTRAINTS;

class ChainValidateTest : public RevocationTest {
protected:
    // The list of the CAs' CRLs, each given as (CA, revoked serials,
    // nextUpdate from now, thisUpdate from now when not the default).
    struct CrlSpec {
        std::string ca;
        std::vector<std::string> revoked = {};
        long next = 7200;
        std::optional<long> from = std::nullopt;
    };
    fwCRLs crl_list(const std::vector<CrlSpec> &specs)
    {
        fwCRLs list(4);
        for (const CrlSpec &s : specs)
            list.Add(crl_of(pki().crl_der(s.ca, s.revoked, s.next, s.from)).release());
        return list;
    }
};

TEST_F(ChainValidateTest, StepsRunInOrderAndTheFirstFailureEndsTheValidation)
{
    RevPki &p = pki();
    const std::vector<CrlSpec> clean = {{"root"}, {"ca1"}, {"ca2"}};
    const std::vector<CrlSpec> leaf_revoked = {{"root"}, {"ca1"}, {"ca2", {"31"}}};
    struct {
        const char *what;
        std::vector<std::string> chain;
        std::vector<CrlSpec> crls;
        int steps;
        long later; // seconds after the test moment
        int rc, level;
    } cases[] = {
        {"every step passes", {"leaf", "ca2", "ca1", "root"}, clean, kAll, 0, 0, -1},
        {"path and signatures: the second certificate does not verify",
         {"leaf", "ca2", "ca1_other_key", "root"},
         {},
         fwValCerts_PATH | fwValCerts_SIGNATURES,
         0,
         -993,
         1},
        {"a bad signature ends it before revocation",
         {"leaf", "ca2", "ca1_other_key", "root"},
         {},
         kAll,
         0,
         -993,
         1},
        {"the leaf revoked", {"leaf", "ca2", "ca1", "root"}, leaf_revoked, kAll, 0, -991, 0},
        {"the leaf revoked, revocation not selected",
         {"leaf", "ca2", "ca1", "root"},
         leaf_revoked,
         kAll & ~fwValCerts_REVOCATION,
         0,
         0,
         -1},
        {"revocation alone, no CRL and no callback",
         {"leaf", "ca2", "ca1", "root"},
         {},
         fwValCerts_REVOCATION,
         0,
         -986,
         0},
        {"the path expired first", {"leaf", "ca2", "ca1", "root"}, leaf_revoked, kAll, 3 * 86400, -998, 3},
        {"no step selected", {"leaf", "ca2", "ca1_other_key", "root"}, {}, 0, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        fwCerts chain = p.chain(c.chain);
        fwCRLs crls = crl_list(c.crls);
        now = p.now + c.later;
        kit.starts = 0;
        char text[1024] = "left over";
        int level = 7;
        long path_expiry = 0, rev_expiry = 0;
        EXPECT_EQ(fwCert_ValCerts(root.get(), &chain, &crls, &path_expiry, &rev_expiry, nullptr, text,
                                  sizeof text, &level, nullptr, nullptr, c.steps),
                  c.rc);
        EXPECT_EQ(level, c.level);
        char expected[1024] = "";
        if (c.rc != 0)
            fwCert_ValErrToStr(&chain, c.rc, c.level, expected, sizeof expected);
        EXPECT_STREQ(text, expected);
        EXPECT_EQ(kit.starts, 0);
        fwCRLCache_Flush();
    }
    now = p.now;
    fwCerts chain = p.chain();
    char text[16] = "left over";
    EXPECT_EQ(fwCert_ValCerts(nullptr, &chain, nullptr, nullptr, nullptr, nullptr, text, sizeof text, nullptr,
                              nullptr, nullptr, kAll),
              -1000);
    EXPECT_STREQ(text, "");
}

TEST_F(ChainValidateTest, TheAsynchronousEntryAnswersOnceOnALaterTurn)
{
    RevPki &p = pki();
    fwCerts chain = p.chain();
    struct {
        const char *what;
        std::vector<CrlSpec> crls;
        std::map<std::string, Behaviour> points;
        Verdict answer; // expiry relative to now
    } cases[] = {
        {"known at once: the leaf revoked", {{"root"}, {"ca1"}, {"ca2", {"31"}}}, {}, {-991, 0, -1, ""}},
        {"two levels fetched",
         {{"root"}},
         {{kCa1Point, {Behaviour::LATER, {p.crl("ca1", {}, 3600)}}},
          {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, 5400)}}}},
         {0, 0, 3600, ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        fwCRLs crls = crl_list(c.crls);
        kit.by_point = c.points;
        long path_expiry = 0;
        EXPECT_EQ(fwCert_ValCertsA(root.get(), &chain, &crls, &path_expiry, nullptr, record_verdict,
                                   &verdicts, kAll),
                  -1);
        EXPECT_TRUE(verdicts.empty());
        wait_verdicts(1);
        drain();
        ASSERT_EQ(verdicts.size(), 1u);
        Verdict got = verdicts[0];
        got.expiry = got.expiry > 0 ? got.expiry - now : got.expiry;
        EXPECT_EQ(got, c.answer);
        verdicts.clear();
        fwCRLCache_Flush();
    }
    RootPtr root = rev_root();
    EXPECT_EQ(fwCert_ValCertsA(root.get(), &chain, nullptr, nullptr, nullptr, nullptr, nullptr, kAll), -1000);
}

// Revocation decided from the cache at once, with what the cache lacks
// fetched in the same call: the result is the cache's whatever the fetch
// finds, the fetched answer is kept apart (or brought by the callback),
// and nothing is fetched when the cache settles it. A cached list that is
// out of date (expired, or not yet valid beyond the 600-second grace)
// lacks as much as a missing one: the list is fetched afresh and its
// answer comes later. The cache's answer and the fetch are one check.
TEST_F(ChainValidateTest, CachedNowDecidesFromTheCacheAndFetchesWhatItLacks)
{
    RevPki &p = pki();
    fwCerts chain = p.chain();
    struct {
        const char *what;
        std::vector<CrlSpec> crls;
        std::map<std::string, Behaviour> points;
        int rc, fetched, starts;
        std::vector<int> later; // what the callback brings
    } cases[] = {
        {"the cache settles it", {{"root"}, {"ca1"}, {"ca2"}}, {}, 0, 0, 0, {}},
        {"the cache knows the leaf revoked", {{"root"}, {"ca1"}, {"ca2", {"31"}}}, {}, -991, -991, 0, {}},
        {"a fetch answering at once finds the leaf revoked",
         {{"root"}, {"ca1"}},
         {{kCa2Point, {Behaviour::AT_ONCE, {p.crl("ca2", {"31"}, 3600)}}}},
         -986,
         -991,
         1,
         {}},
        {"two levels fetched later",
         {{"root"}},
         {{kCa1Point, {Behaviour::LATER, {p.crl("ca1", {}, 3600)}}},
          {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, 5400)}}}},
         -986,
         -1,
         2,
         {0}},
        {"the leaf's list cached expired, the fetched one revokes it",
         {{"root"}, {"ca1"}, {"ca2", {}, -4000}},
         {{kCa2Point, {Behaviour::LATER, {p.crl("ca2", {"31"}, 3600)}}}},
         -984,
         -1,
         1,
         {-991}},
        {"the leaf's list cached not yet valid, the fetched one is good",
         {{"root"}, {"ca1"}, {"ca2", {}, 7200, 3600}},
         {{kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, 3600)}}}},
         -985,
         -1,
         1,
         {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        fwCRLs crls = crl_list(c.crls);
        kit.by_point = c.points;
        kit.starts = 0;
        fwChainCheck check;
        check.root = root.get();
        check.chain = &chain;
        check.crls = &crls;
        check.steps = kAll;
        check.callback = record_verdict;
        check.opaque = &verdicts;
        check.answer = fwValCerts_ANSWER_CACHED_NOW;
        {
            // One revocation check, whatever the cache lacked: each of the
            // three levels below the root is looked up in the cache once.
            CapturedLines lines;
            EXPECT_EQ(fwValidateChain(check), c.rc);
            EXPECT_EQ(lines.count("fwValidateRevocation_e: validating using crls"), 1);
            EXPECT_EQ(lines.count("fwFetchCRL_e_With_Reason: fetching crl for certificate dn"), 3);
        }
        EXPECT_EQ(check.fetched, c.fetched);
        EXPECT_EQ(kit.starts, c.starts);
        wait_verdicts(c.later.size());
        drain();
        std::vector<int> later;
        for (const Verdict &v : verdicts)
            later.push_back(v.rc);
        EXPECT_EQ(later, c.later);
        verdicts.clear();
        fwCRLCache_Flush();
    }
}

// The cache answers that send the check above to fetch: a list missing,
// expired, not yet valid, or no valid list at all; a verdict on the chain,
// a list too big to take, a failed fetch, success or an answer pending do
// not. No cache lookup of the library answers "no valid list" (-990), so
// the fetch table above cannot reach it; it is held to the rule here.
TEST(RevocationShortfall, OnlyALackingListSendsTheCheckToFetch)
{
    const struct {
        int rc;
        bool shortfall;
    } cases[] = {
        {fwVALIDATE_CRL_NOT_RETRIEVED, true},
        {fwVALIDATE_CRL_EXPIRED, true},
        {fwVALIDATE_CRL_NOT_YET_VALID, true},
        {fwVALIDATE_NO_VALID_CRL, true},
        {fwVALIDATE_REVOKED, false},
        {fwVALIDATE_CRL_TOO_BIG, false},
        {fwVALIDATE_CRL_FETCH_FAILED, false},
        {fwVALIDATE_OK, false},
        {fwVALIDATE_ASYNC, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fwValidateRevocation_Shortfall(c.rc), c.shortfall) << c.rc;
}

TEST_F(ChainValidateTest, RevocationVerdictsAgreeWithTheOpensslTool)
{
    RevPki &p = pki();
    struct {
        const char *what;
        std::vector<CrlSpec> crls;
        int rc, level;
        const char *tool_says; // null: the tool accepts
    } cases[] = {
        {"nothing revoked", {{"root"}, {"ca1"}, {"ca2"}}, 0, -1, nullptr},
        {"the leaf revoked", {{"root"}, {"ca1"}, {"ca2", {"31"}}}, -991, 0, "certificate revoked"},
        {"ca2 revoked by ca1", {{"root"}, {"ca1", {"21"}}, {"ca2"}}, -991, 1, "certificate revoked"},
        {"ca1 revoked by the root", {{"root", {"11"}}, {"ca1"}, {"ca2"}}, -991, 2, "certificate revoked"},
        {"another serial revoked", {{"root", {"0F"}}, {"ca1", {"22"}}, {"ca2", {"32"}}}, 0, -1, nullptr},
        {"ca1's CRL missing", {{"root"}, {"ca2"}}, -986, 1, "unable to get certificate CRL"},
        {"ca2's CRL expired", {{"root"}, {"ca1"}, {"ca2", {}, -4000}}, -984, 0, "CRL has expired"},
    };
    fwCerts chain = p.chain();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        fwCRLs crls = crl_list(c.crls);
        int level = 7;
        EXPECT_EQ(fwCert_ValCerts(root.get(), &chain, &crls, nullptr, nullptr, nullptr, nullptr, 0, &level,
                                  nullptr, nullptr, kAll),
                  c.rc);
        EXPECT_EQ(level, c.level);
        std::vector<const Bytes *> ders;
        for (const CrlSpec &s : c.crls)
            ders.push_back(&p.crl_der(s.ca, s.revoked, s.next, s.from));
        CommandResult tool = p.tool_verify(ders);
        if (c.tool_says == nullptr) {
            EXPECT_EQ(tool.status, 0) << tool.out;
        } else {
            EXPECT_NE(tool.status, 0);
            EXPECT_NE(tool.out.find(c.tool_says), std::string::npos) << tool.out;
        }
        fwCRLCache_Flush();
    }
}

TEST_F(ChainValidateTest, PushingCrlsCountsTheOnesTaken)
{
    fwCRLs crls = crl_list({{"root"}, {"ca1"}});
    EXPECT_EQ(fwCert_PushCRLs(&crls, nullptr, 3600), 2);
    EXPECT_EQ(fwCert_PushCRLs(nullptr, nullptr, 3600), 0);
}

} // namespace
