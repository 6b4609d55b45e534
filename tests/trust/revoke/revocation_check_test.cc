// Revocation checks of a four-certificate chain through the fetcher kit:
// a check left pending ends in exactly one callback, whatever the levels
// do (answer later, inside the start call, never, with a revoked serial, an
// expired CRL or not at all), a time-out included; checks that need no
// lookup answer at once; the asynchronous entries answer on a later turn,
// CRL mode 2 first with -9866.
#include <gtest/gtest.h>

#include "trust/revoke/ocsp_revocation.h"
#include "trust/revoke/revocation_test_pki.h"

namespace {

// points maps each distribution point to the Behaviour the kit gives it. callbacks lists the
// verdicts expected after the loop has run, compared in order.
struct PendingCase {
    const char *what;
    std::map<std::string, Behaviour> points;
    bool root_cached; // the root's CRL (level 2's) is in the cache
    int timeout_ms;
    int rc;                         // the immediate result
    int level;                      // and level
    long expiry;                    // and expiry, relative to now (kNone for -1)
    std::vector<Verdict> callbacks; // expiries relative to now
};

// This is the expected relative expiry when the call reports no expiry.
constexpr long kNone = -1;

// A positive expiry is made relative, so now + 3600 becomes 3600. Zero and negative values such as
// -1 are returned as they are, so a missing expiry compares equal to kNone.
long relative(long expiry, long now)
{
    return expiry > 0 ? expiry - now : expiry;
}

// The call itself never calls back. Afterwards each case expects either exactly the listed
// verdicts, or none at all when the result was final at return.
TEST_F(RevocationTest, APendingCheckEndsInExactlyOneCallback)
{
    RevPki &p = pki();
    // ca1's nextUpdate (3600) is earlier than ca2's (5400) and the root's (10800), so when every
    // level answers, the expiry is 3600.
    fwCRL *ca1 = p.crl("ca1", {}, 3600); // the earliest nextUpdate
    fwCRL *ca2 = p.crl("ca2", {}, 5400);
    // NEVER levels never answer unless released. ca1 is given a shorter delay than ca2, so ca1's
    // answer comes first.
    const Behaviour never{Behaviour::NEVER};
    const Behaviour ca1_later{Behaviour::LATER, {ca1}, 5};
    const Behaviour ca2_later{Behaviour::LATER, {ca2}, 10};
    const PendingCase cases[] = {
        {"top cached, two levels fetched: 0 with the earliest expiry",
         {{kCa1Point, ca1_later}, {kCa2Point, ca2_later}},
         true,
         1000,
         -1,
         -1,
         kNone,
         {{0, 0, 3600, ""}}},
        {"the leaf revoked in a fetched CRL while level 1 pends",
         {{kCa1Point, never}, {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {"31"})}}}},
         true,
         1000,
         -1,
         -1,
         kNone,
         {{-991, 0, -1, ""}}},
        {"ca1 revoked by the root while the two levels below pend",
         {{kRootPoint, {Behaviour::LATER, {p.crl("root", {"11"})}}}, {kCa1Point, never}, {kCa2Point, never}},
         false,
         1000,
         -1,
         -1,
         kNone,
         {{-991, 2, -1, ""}}},
        {"time-out at the first remaining level",
         {{kCa1Point, never}, {kCa2Point, ca2_later}},
         true,
         30,
         -1,
         -1,
         kNone,
         {{-989, 1, -1, ""}}},
        {"no time-out: the held level's failure answers once its fetcher gives up",
         {{kCa1Point, never}, {kCa2Point, ca2_later}},
         true,
         0,
         -1,
         -1,
         kNone,
         {{-986, 1, -1, ""}}},
        {"a level no fetcher takes fails after the others answered",
         {{kCa1Point, ca1_later}},
         true,
         1000,
         -1,
         -1,
         kNone,
         {{-986, 0, -1, ""}}},
        {"an expired CRL fetched",
         {{kCa1Point, ca1_later}, {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, -4000)}}}},
         true,
         1000,
         -1,
         -1,
         kNone,
         {{-984, 0, -1, ""}}},
        {"every level answered inside its start call: known at once",
         {{kRootPoint, {Behaviour::AT_ONCE, {p.crl("root", {}, 10800)}}},
          {kCa1Point, {Behaviour::AT_ONCE, {ca1}}},
          {kCa2Point, {Behaviour::AT_ONCE, {ca2}}}},
         false,
         1000,
         0,
         -1,
         3600,
         {}},
        {"the leaf revoked inside its start call while level 1 pends",
         {{kCa1Point, ca1_later}, {kCa2Point, {Behaviour::AT_ONCE, {p.crl("ca2", {"31"})}}}},
         true,
         1000,
         -991,
         0,
         kNone,
         {}},
    };
    // The chain is shared across cases, but a fresh root is built for each case so cache entries
    // tied to one root do not carry over.
    fwCerts chain = p.chain();
    for (const PendingCase &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        // Caching the root's CRL settles level 2 without a fetch, leaving only levels 0 and 1 to
        // fetch.
        if (c.root_cached)
            cache(p.crl("root", {}, 10800), kRootPoint, *root);
        kit.by_point = c.points;
        // The value 7 is a sentinel for both level and expiry, used to see what the call wrote.
        int level = 7;
        long expiry = 7;
        int rc = fwValidateRevocation_e(nullptr, root.get(), &chain, 0, &level, &expiry, nullptr,
                                        record_verdict, &verdicts, c.timeout_ms);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(relative(expiry, now), c.expiry);
        EXPECT_TRUE(verdicts.empty()) << "no answer inside the call";
        // The verdicts are collected first, and then held fetches are released and drained. A late
        // reply after the check has answered must not add a second callback, which the final
        // compare would catch.
        wait_verdicts(c.callbacks.size());
        drain();
        kit.release_held();
        drain();
        std::vector<Verdict> got;
        for (Verdict v : verdicts) {
            // An -984 verdict must also say "expired" in its text.
            if (v.rc == -984) {
                EXPECT_NE(v.text.find("expired"), std::string::npos) << v.text;
            }
            v.expiry = relative(v.expiry, now);
            got.push_back(v);
        }
        EXPECT_EQ(got, c.callbacks);
        verdicts.clear();
        // The cache is flushed so the next case starts with nothing cached.
        fwCRLCache_Flush();
    }
}

// Every case answers inside the call with no callback. fetches records whether the kit started any
// fetch, and kit.starts is reset for each case.
TEST_F(RevocationTest, ChecksThatNeedNoFetchAnswerAtOnce)
{
    RevPki &p = pki();
    RootPtr root = rev_root();
    RootPtr unchecked = rev_root(3600, 0);
    kit.by_point = {{kRootPoint, {Behaviour::LATER, {p.crl("root")}}},
                    {kCa1Point, {Behaviour::LATER, {p.crl("ca1")}}}};
    ValidateParams off(0, 0, -1, -1, -1, -1, 1, 1, 0, 0);
    fwCerts chain = p.chain();
    fwCerts no_crl_sign = p.chain({"leaf_of_no_crl_sign", "ca2_no_crl_sign", "ca1", "root"});
    // Slot 1 is left empty, so the expected level is 1.
    fwCerts with_hole(4);
    with_hole.Set(0, cert_of(p.der.at("leaf")).release());
    with_hole.Set(2, cert_of(p.der.at("ca1")).release());
    with_hole.Set(3, cert_of(p.der.at("root")).release());
    // longest holds 31 certificates and too_long holds 32. Thirty-two gives -1000 with level -1,
    // while thirty-one is checked level by level at the end.
    fwCerts longest(31), too_long(32);
    for (int i = 0; i < 32; ++i) {
        if (i < 31)
            longest.Add(cert_of(p.der.at("root")).release());
        too_long.Add(cert_of(p.der.at("root")).release());
    }
    struct {
        const char *what;
        fwRootCA *root;
        const fwCerts *chain;
        const ValidateParams *params;
        int rc, level;
        long expiry; // relative to now
        bool fetches;
    } cases[] = {
        {"both modes off", root.get(), &chain, &off, 0, -1, 86400, false},
        {"root CA not checked", unchecked.get(), &chain, nullptr, 0, -1, 86400, false},
        {"no root CA", nullptr, &chain, nullptr, 0, -1, 86400, false},
        {"critical key usage without cRLSign ends the check, pending levels dropped", root.get(),
         &no_crl_sign, nullptr, -992, 1, kNone, true},
        {"a chain with a missing certificate", root.get(), &with_hole, nullptr, -1000, 1, kNone, false},
        {"more certificates than the pending mask has levels", root.get(), &too_long, nullptr, -1000, -1,
         kNone, false},
        {"no chain", root.get(), nullptr, nullptr, -1000, -1, kNone, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kit.starts = 0;
        int level = 7;
        long expiry = 7;
        EXPECT_EQ(fwValidateRevocation_e(nullptr, c.root, c.chain, 0, &level, &expiry, c.params,
                                         record_verdict, &verdicts, 1000),
                  c.rc);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(relative(expiry, now), c.expiry);
        EXPECT_EQ(kit.starts > 0, c.fetches);
        // Draining must leave no verdict, even where fetches were started and then dropped.
        drain();
        EXPECT_TRUE(verdicts.empty());
        // Fetches left held by a case, such as the cRLSign one that started fetches, are released
        // before the next case.
        kit.release_held();
    }
    // The longest chain the mask holds is checked level by level (nothing
    // cached, no callback: each level's CRL is missing).
    int level = 7;
    // With no callback and a timeout of 0, the check runs synchronously. Nothing is cached, so it
    // fails at level 0 with -986.
    EXPECT_EQ(fwValidateRevocation_e(nullptr, root.get(), &longest, 0, &level, nullptr, nullptr, nullptr,
                                     nullptr, 0),
              -986);
    EXPECT_EQ(level, 0);
}

// The asynchronous entry returns -1 in every case and answers only through the callback. In mode
// 2, whenever a fetch was needed, -9866 arrives first, even when the fetch delay is 0. A result
// already known gives a single verdict with level -1.
TEST_F(RevocationTest, AsynchronousEntriesAnswerOnALaterTurn)
{
    RevPki &p = pki();
    ValidateParams mode2;
    mode2.Set_crl_validation(2);
    // later(delay) makes ca1 and ca2 answer after the delay. The root is cached in every case, so
    // only these two levels are fetched.
    const auto later = [&](int delay) {
        return std::map<std::string, Behaviour>{
            {kCa1Point, {Behaviour::LATER, {p.crl("ca1", {}, 3600)}, delay}},
            {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, 5400)}, delay}}};
    };
    struct {
        const char *what;
        const ValidateParams *params;
        std::map<std::string, Behaviour> points;
        bool all_cached;
        std::vector<Verdict> callbacks;
    } cases[] = {
        {"mode 2, fetched later: -9866 first, then the answer",
         &mode2,
         later(5),
         false,
         {{-9866, 0, -1, ""}, {0, 0, 3600, ""}}},
        {"mode 2, fetched on the same turn: still -9866 first",
         &mode2,
         later(0),
         false,
         {{-9866, 0, -1, ""}, {0, 0, 3600, ""}}},
        {"mode 2, known at once: the answer alone", &mode2, {}, true, {{0, -1, 3600, ""}}},
        {"mode 1, fetched later", nullptr, later(5), false, {{0, 0, 3600, ""}}},
        {"mode 1, known at once", nullptr, {}, true, {{0, -1, 3600, ""}}},
    };
    fwCerts chain = p.chain();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        cache(p.crl("root", {}, 10800), kRootPoint, *root);
        // With all three CRLs cached, no fetch is needed, and the single answer has level -1 and
        // expiry 3600.
        if (c.all_cached) {
            cache(p.crl("ca1", {}, 3600), kCa1Point, *root);
            cache(p.crl("ca2", {}, 5400), kCa2Point, *root);
        }
        kit.by_point = c.points;
        EXPECT_EQ(fwValidateRevocationA_e(nullptr, root.get(), &chain, 0, c.params, record_verdict, &verdicts,
                                          1000),
                  -1);
        EXPECT_TRUE(verdicts.empty());
        wait_verdicts(c.callbacks.size());
        drain();
        std::vector<Verdict> got;
        for (Verdict v : verdicts) {
            v.expiry = relative(v.expiry, now);
            got.push_back(v);
        }
        EXPECT_EQ(got, c.callbacks);
        verdicts.clear();
        fwCRLCache_Flush();
    }
    // Without a callback, the asynchronous entry rejects the call with -1000, and so does
    // CallBackfwValidateRevocation given null arguments.
    RootPtr root = rev_root();
    EXPECT_EQ(fwValidateRevocationA_e(nullptr, root.get(), &chain, 0, nullptr, nullptr, nullptr, 1000),
              -1000);
    EXPECT_EQ(CallBackfwValidateRevocation(&chain, 0, 0, -1, nullptr, nullptr, nullptr), -1000);
}

} // namespace

namespace {

// This fetcher refuses every request and never calls the reply function.
fwFetcher_stat refuse_ocsp(void *, const fwGeneralName *, int, const hvBinBuf *, fwFetchOCSP_reply,
                           fwOCSP_token)
{
    return fwFetcher_REFUSED;
}

// The kit could serve the root's CRL point, yet kit.starts stays 0 in every case, so no CRL fetch
// is started. Only the OCSP path and its fetcher decide the result.
TEST_F(RevocationTest, RootCasThatUseOcspAreCheckedByOcspNotByCrls)
{
    RevPki &p = pki();
    RootPtr root(new fwRootCA(
        new fwRootCA_imp("Rev Root", root_cert.get(), 1, 1, 255, nullptr, 0, nullptr, 3600, 1, nullptr)));
    kit.by_point = {{kRootPoint, {Behaviour::LATER, {p.crl("root")}}}};
    ValidateParams off(0, 0, -1, -1, -1, -1, 1, 1, 0, 0);
    fwCerts chain = p.chain();
    struct {
        const char *what;
        bool fetcher;
        const ValidateParams *params;
        int rc;
    } cases[] = {
        {"no OCSP fetcher", false, nullptr, -1000},
        {"no responder address for the first level asked", true, nullptr, -974},
        {"both modes off: nothing asked", true, &off, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The fetcher is added for each case and freed after it, so the "no OCSP fetcher" case
        // runs with none registered.
        if (c.fetcher)
            fwOCSP_add_fetcher(refuse_ocsp, nullptr, 0xff);
        EXPECT_EQ(fwValidateRevocation_e(nullptr, root.get(), &chain, 0, nullptr, nullptr, c.params,
                                         record_verdict, &verdicts, 1000),
                  c.rc);
        fwOCSP_free_fetchers();
        drain();
        EXPECT_TRUE(verdicts.empty());
        EXPECT_EQ(kit.starts, 0);
    }
}

} // namespace
