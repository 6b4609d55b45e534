// The memory caches: storing and pushing, the arbitration between the main
// and the temporary cache, the lookup for a certificate, deleting, flushing
// and the counters' printout.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "crypto/util/hvcrypto_mt.h"
#include "support/captured_lines.h"
#include "trust/crlcache/crl_cache_test_support.h"
#include "trust/validate/fwValidationRC.h"

namespace {

using CrlCache = CrlCacheTest;

// The CRL either cache gives for the leaf's point, with its reason; the
// reference the lookup handed out is dropped, the CRL is told apart by its
// thisUpdate (0 for none).
struct Found {
    // The found CRL's thisUpdate, or 0 when neither cache answered; the test CRLs are told apart
    // by this value alone.
    long this_update;
    int reason;
    // Set by the lookup to 1 when the main cache answered and 0 for the temporary one; meaningful
    // only when a CRL was found.
    int from_main;
};

// Asks both caches for the point under the root's name; from_main and reason start at -1 and 1, so
// a lookup that never writes them cannot pass for a success answer of 0.
Found lookup(const fwGeneralName &dp, const ValidateParams &params = ValidateParams())
{
    int from_main = -1, left = 0, reason = 1;
    // CrlPtr takes the reference the lookup handed out and drops it when the function returns, so
    // only thisUpdate leaves.
    CrlPtr crl(fwCRLCache_Get(&dp, kRootName, 0, &from_main, &left, params, 0, &reason));
    return {crl ? crl->thisUpdate() : 0, reason, from_main};
}

// Looks in one given cache only, with no arbitration against the other, and gives the thisUpdate
// found or 0.
long in_cache(Cache *cache, const fwGeneralName &dp, const char *issuer, int is_ca = 0)
{
    int reason = 0;
    ValidateParams lenient(1, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    CrlPtr crl(fwCRLCache_GetFromCache(cache, &dp, issuer, is_ca, nullptr, lenient, 0, &reason));
    return crl ? crl->thisUpdate() : 0;
}

// Empty caches, then a CRL of each shape given for the point in the main
// cache (under the root's name) and in the temporary one, for an hour.
void fill(const fwGeneralName &dp, const std::optional<CrlShape> &main, const std::optional<CrlShape> &temp)
{
    // Each case starts from empty caches, so a CRL left by an earlier case cannot answer for this
    // one.
    fwCRLCache_Flush();
    ValidateParams params;
    // Given the root's name as issuer, Put files the CRL in the main cache; given no issuer, as
    // below, it goes to the temporary one.
    if (main)
        fwCRLCache_Put(root_crl(*main).get(), &dp, kRootName, params, 3600);
    if (temp)
        fwCRLCache_Put(root_crl(*temp).get(), &dp, nullptr, params, 3600);
}

TEST_F(CrlCache, PutChoosesTheCacheByIssuerText)
{
    ValidateParams params;
    CrlPtr main = root_crl({.this_update = kNow - 100});
    CrlPtr temp = root_crl({.this_update = kNow - 200});
    EXPECT_EQ(fwCRLCache_Put(main.get(), &leaf_point, kRootName, params, 3600), 0) << "no disk store opened";
    EXPECT_EQ(fwCRLCache_Put(temp.get(), &leaf_point, nullptr, params, 3600), 1);
    EXPECT_EQ(in_cache(fwCRLCache_MainCache(), leaf_point, kRootName), kNow - 100);
    EXPECT_EQ(in_cache(fwCRLCache_TempCache(), leaf_point, nullptr), kNow - 200);
    // The issuer text is part of the main cache's key: the same point under another root's name
    // finds nothing.
    EXPECT_EQ(in_cache(fwCRLCache_MainCache(), leaf_point, "CN=Another Root"), 0);

    CrlPtr none = root_crl({.this_update = kNow - 300});
    EXPECT_EQ(fwCRLCache_Put(none.get(), &leaf_point, nullptr, params, 0), 0) << "a time-out of 0";
    EXPECT_EQ(fwCRLCache_Put(none.get(), &leaf_point, nullptr, params, -3), 0) << "a time-out code giving 0";
    // The CRL stored earlier still answers, so neither refused Put replaced or removed it.
    EXPECT_EQ(in_cache(fwCRLCache_TempCache(), leaf_point, nullptr), kNow - 200);
}

// Which CRL each cache holds for the point (times relative to now; nullopt
// for none) and how the lookup answers.
struct ArbitrationCase {
    const char *what;
    std::optional<CrlShape> main, temp;
    // Passed as the ninth ValidateParams argument; at 100 every root CRL here is refused as too
    // big.
    int size_limit;
    long expected_this_update; // 0: none
    // expected_from_main is checked only when a CRL is expected; expected_reason is checked in
    // every case.
    int expected_from_main, expected_reason;
};

TEST_F(CrlCache, ArbitrationBetweenTheTwoCaches)
{
    // old is two hours back, fresh one minute back, far two and a half hours ahead of the
    // validation clock.
    const long old = kNow - 7200, fresh = kNow - 60, far = kNow + 9000;
    // expired was issued at old and its next update passed 5000 seconds ago; not_yet is issued at
    // far, with its next update an hour after that.
    const CrlShape expired{old, kNow - 5000}, not_yet{far, far + 3600};
    // The table fixes the arbitration: the later thisUpdate wins and a tie goes to the main cache;
    // an invalid hit drops out and the other cache answers; with no valid CRL, not-yet-valid
    // outranks expired and too-big outranks both, whichever cache holds each.
    const ArbitrationCase cases[] = {
        {"main only", CrlShape{old}, std::nullopt, 0, old, 1, 0},
        {"temporary only", std::nullopt, CrlShape{old}, 0, old, 0, 0},
        {"temporary issued later", CrlShape{old}, CrlShape{fresh}, 0, fresh, 0, 0},
        {"issued at the same time", CrlShape{fresh}, CrlShape{fresh}, 0, fresh, 1, 0},
        {"main issued later", CrlShape{fresh}, CrlShape{old}, 0, fresh, 1, 0},
        {"an invalid main hit leaves the temporary one", expired, CrlShape{old}, 0, old, 0, 0},
        {"neither", std::nullopt, std::nullopt, 0, 0, 0, fwVALIDATE_CRL_NOT_RETRIEVED},
        {"expired", expired, std::nullopt, 0, 0, 0, fwVALIDATE_CRL_EXPIRED},
        {"not yet valid before expired", not_yet, expired, 0, 0, 0, fwVALIDATE_CRL_NOT_YET_VALID},
        {"not yet valid after expired", expired, not_yet, 0, 0, 0, fwVALIDATE_CRL_NOT_YET_VALID},
        {"too big", CrlShape{old}, std::nullopt, 100, 0, 0, fwVALIDATE_CRL_TOO_BIG},
        {"too big before expired", CrlShape{old}, expired, 100, 0, 0, fwVALIDATE_CRL_TOO_BIG},
        {"too big after expired", expired, CrlShape{old}, 100, 0, 0, fwVALIDATE_CRL_TOO_BIG},
    };
    for (const ArbitrationCase &c : cases) {
        SCOPED_TRACE(c.what);
        ValidateParams params(1, 0, -1, -1, -1, -1, 1, 1, c.size_limit, 0);
        fill(leaf_point, c.main, c.temp);
        Found found = lookup(leaf_point, params);
        EXPECT_EQ(found.this_update, c.expected_this_update);
        EXPECT_EQ(found.reason, c.expected_reason);
        // With no CRL found, from_main carries nothing to compare.
        if (c.expected_this_update != 0) {
            EXPECT_EQ(found.from_main, c.expected_from_main);
        }
    }
}

TEST_F(CrlCache, AnInvalidHitIsDeletedAndTheNextKeyTried)
{
    ValidateParams params;
    // A CRL for users only, expired 5000 seconds ago; it is stored before the CRL for all
    // certificates.
    CrlPtr users_only =
        root_crl({.this_update = kNow - 9000, .next_update = kNow - 5000, .kind = fwCRL_USERS_ONLY});
    CrlPtr all = root_crl({.this_update = kNow - 100});
    fwCRLCache_Put(users_only.get(), &leaf_point, nullptr, params, 3600);
    fwCRLCache_Put(all.get(), &leaf_point, nullptr, params, 3600);
    // Two entries for one point show the CRL kind is part of the temporary cache's key.
    ASSERT_EQ(Cache_NumElem(fwCRLCache_TempCache()), 2);

    CapturedLines lines;
    int reason = 1, left = 0;
    CrlPtr crl(
        fwCRLCache_GetFromCache(fwCRLCache_TempCache(), &leaf_point, nullptr, 0, &left, params, 1, &reason));
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(crl->thisUpdate(), kNow - 100) << "the key of all certificates after the users' one";
    EXPECT_EQ(reason, 0);
    // The time left is the 3600-second time-out the CRL was stored with.
    EXPECT_EQ(left, 3600);
    EXPECT_EQ(crl->GetUsed(), 1u);
    EXPECT_TRUE(lines.has("fwCRLCache_GetFromCache: crl not valid"));
    EXPECT_EQ(Cache_NumElem(fwCRLCache_TempCache()), 1) << "the expired CRL is gone";
}

// Push files the CRL under each issuing point it names, and only in the temporary cache, for the
// time-out given.
TEST_F(CrlCache, PushedCrlIsFoundUnderEachNameOnlyInTheTemporaryCacheTillItsTimeOut)
{
    ValidateParams params;
    const std::string second = "ldap://crl.example.test/cn=root";
    CrlPtr crl = root_crl({.points = {kLeafPoint, second}});
    // One entry per issuing point named.
    EXPECT_EQ(fwCRLCache_Push(crl.get(), params, 100), 2);
    for (const fwGeneralName &name : {uri_name(kLeafPoint), uri_name(second)}) {
        Found found = lookup(name);
        // root_crl's default thisUpdate is an hour before the validation clock.
        EXPECT_EQ(found.this_update, kNow - 3600);
        EXPECT_EQ(found.from_main, 0);
    }
    EXPECT_EQ(Cache_NumElem(fwCRLCache_MainCache()), 0);
    // Moves the validation clock one second past the 100-second time-out.
    now += 101;
    EXPECT_EQ(lookup(leaf_point).reason, fwVALIDATE_CRL_NOT_RETRIEVED) << "past its time-out";

    // The cache-wide time-out that the code -2 below takes.
    fwCRLCache_SetTimeout(7200);
    EXPECT_EQ(fwCRLCache_Push(crl.get(), params, -2), 2);
    int from_main = 0, left = 0, reason = 0;
    CrlPtr again(fwCRLCache_Get(&leaf_point, kRootName, 0, &from_main, &left, params, 0, &reason));
    EXPECT_EQ(left, 7200) << "code -2: the cache time-out";
}

// The references a CRL holds: one more, then one less, tells the count.
int references(fwCRL *crl)
{
    crl->IncRef();
    return crl->DecRef();
}

TEST_F(CrlCache, StoringTheSameCrlAgainTakesNoSecondReference)
{
    ValidateParams params;
    CrlPtr twice = root_crl({.points = {kLeafPoint, kLeafPoint}});
    // Push counts each point named, 2 here though both are the same point, and again when the same
    // CRL is pushed a second time.
    EXPECT_EQ(fwCRLCache_Push(twice.get(), params, 100), 2);
    EXPECT_EQ(fwCRLCache_Push(twice.get(), params, 100), 2);
    EXPECT_EQ(fwCRLCache_Put(twice.get(), &leaf_point, kRootName, params, 100), 0) << "no disk store opened";
    EXPECT_EQ(fwCRLCache_Put(twice.get(), &leaf_point, kRootName, params, 100), 0);
    EXPECT_EQ(references(twice.get()), 3) << "ours and one of each cache";
    fwCRLCache_Flush();
    // After Flush only the test's own reference remains, so each cache's reference went with the
    // flush.
    EXPECT_EQ(references(twice.get()), 1);
}

// A CRL naming no issuing point is pushed under its issuer's subject name instead, so a lookup by
// URL finds nothing.
TEST_F(CrlCache, PushWithoutIssuingPointUsesTheIssuerName)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    EXPECT_EQ(fwCRLCache_Push(crl.get(), params, 100), 1);
    fwGeneralName issuer(CachePki::get().root->Subject());
    EXPECT_EQ(lookup(issuer).this_update, kNow - 3600);
    EXPECT_EQ(lookup(leaf_point).this_update, 0);
}

TEST_F(CrlCache, PushRefusesWhatItCannotJudge)
{
    CachePki &pki = CachePki::get();
    ValidateParams params;
    Bytes critical = pki.tool.crl(pki.root_pem, test_key("rsa2048"), {}, {"1.2.3.4.5 = critical,DER:0500"},
                                  "300101000000Z", "300201000000Z");
    CrlPtr unknown = crl_of(critical);
    // The first half of the DER, which Push also refuses below.
    Bytes cut(critical.begin(), critical.begin() + critical.size() / 2);
    CrlPtr broken = crl_of(cut);

    CapturedLines lines;
    EXPECT_EQ(fwCRLCache_Push(unknown.get(), params, 100), -1);
    EXPECT_TRUE(lines.has("fwCRLCache_Push: crl contain unhandled extension"));
    EXPECT_EQ(fwCRLCache_Push(broken.get(), params, 100), -1);
    // A null CRL is answered with 0, not with the -1 of a refused one.
    EXPECT_EQ(fwCRLCache_Push(nullptr, params, 100), 0);
    // Neither refused CRL reached the temporary cache.
    EXPECT_EQ(Cache_NumElem(fwCRLCache_TempCache()), 0);
}

// The lookup for the leaf: what each cache holds and what is answered.
struct ForCertCase {
    const char *what;
    std::optional<CrlShape> main, temp;
    long expected_this_update; // 0: none
    int expected_reason;
    long expected_left; // seconds the answer lasts: a moved CRL its new time-out
    // Whether the temporary cache still holds a CRL for the point after the lookup.
    bool temp_left;     // the temporary cache still holds its CRL
};

// The rows fix the rules: a good pushed CRL newer than the main one moves to the main cache with
// the 1800-second time-out passed below; an older one stays put while the main CRL answers with
// its own 3600 seconds; forged pushed CRLs, and pushed CRLs of another point, leave the temporary
// cache and never hide the main one.
TEST_F(CrlCache, LookupForACertificate)
{
    CachePki &pki = CachePki::get();
    const long old = kNow - 7200, fresh = kNow - 60;
    const std::string other = "http://crl.example.test/other.crl";
    const ForCertCase cases[] = {
        {"a good pushed CRL moves to the main cache", std::nullopt, CrlShape{fresh}, fresh, 0, 1800, false},
        {"a newer good pushed CRL wins", CrlShape{old}, CrlShape{fresh}, fresh, 0, 1800, false},
        {"an older pushed CRL stays", CrlShape{fresh}, CrlShape{old}, fresh, 0, 3600, true},
        {"a forged pushed CRL does not hide the main one", CrlShape{old},
         CrlShape{.this_update = fresh, .forged = true}, old, 0, 3600, false},
        {"a pushed CRL of another point does not hide the main one", CrlShape{old},
         CrlShape{.this_update = fresh, .points = {other}}, old, 0, 3600, false},
        {"a forged pushed CRL alone", std::nullopt, CrlShape{.this_update = fresh, .forged = true}, 0,
         fwVALIDATE_CRL_NOT_RETRIEVED, 0, false},
        {"a main CRL of another point", CrlShape{.this_update = old, .points = {other}}, std::nullopt, 0,
         fwVALIDATE_CRL_NOT_RETRIEVED, 0, false},
        {"both miss", CrlShape{old, kNow - 5000}, std::nullopt, 0, fwVALIDATE_CRL_EXPIRED, 0, false},
    };
    ValidateParams params;
    for (const ForCertCase &c : cases) {
        SCOPED_TRACE(c.what);
        fill(leaf_point, c.main, c.temp);
        long expiry = 0;
        // Seeded with 1 so that a success answer has to write the reason as 0.
        int reason = 1;
        CrlPtr crl(fwCRLCache_Get_from_dp(&leaf_point, pki.leaf.get(), pki.root.get(), 0, kRootName, 1800,
                                          params, &expiry, &reason));
        EXPECT_EQ(crl ? crl->thisUpdate() : 0, c.expected_this_update);
        EXPECT_EQ(reason, c.expected_reason);
        if (crl) {
            // The expiry is absolute: the validation clock plus the seconds the answer lasts.
            EXPECT_EQ(expiry, kNow + c.expected_left);
            EXPECT_EQ(in_cache(fwCRLCache_MainCache(), leaf_point, kRootName), c.expected_this_update);
        }
        EXPECT_EQ(in_cache(fwCRLCache_TempCache(), leaf_point, nullptr) != 0, c.temp_left);
    }
}

TEST_F(CrlCache, DelFromCachesDropsThePointEverywhere)
{
    ValidateParams params;
    const fwGeneralName other = uri_name("http://crl.example.test/other.crl");
    CrlPtr crl = root_crl({});
    fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600);
    // The same CRL under the point in both caches, and under another point in the temporary cache,
    // which must survive the delete.
    fwCRLCache_Put(crl.get(), &leaf_point, nullptr, params, 3600);
    fwCRLCache_Put(crl.get(), &other, nullptr, params, 3600);
    CapturedLines lines;
    fwCRLCache_DelFromCaches(&leaf_point, kRootName);
    EXPECT_TRUE(lines.has(std::string("fwCRLCache_DelFromCaches: Delete dp: ") + kLeafPoint));
    EXPECT_EQ(in_cache(fwCRLCache_MainCache(), leaf_point, kRootName), 0);
    EXPECT_EQ(in_cache(fwCRLCache_TempCache(), leaf_point, nullptr), 0);
    EXPECT_NE(in_cache(fwCRLCache_TempCache(), other, nullptr), 0);
}

TEST_F(CrlCache, FlushDestroysBothCachesAndTheNextUseMakesNewOnes)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600);
    fwCRLCache_Put(crl.get(), &leaf_point, nullptr, params, 3600);
    CapturedLines lines;
    fwCRLCache_Flush();
    EXPECT_TRUE(lines.has("fwCRLCache_Flush: HVCRYPTO_TLS_GET(CRLCache) before: "));
    // The next lookup after Flush makes new, empty caches and finds nothing.
    EXPECT_EQ(lookup(leaf_point).reason, fwVALIDATE_CRL_NOT_RETRIEVED);
    EXPECT_EQ(Cache_NumElem(fwCRLCache_MainCache()), 0);

    // A null cache is answered with 0 and a null lookup result, each with its own message, not
    // with a fault.
    EXPECT_EQ(fwCRLCache_delete_cache(nullptr), 0);
    EXPECT_TRUE(lines.has("fwCRLCache_delete_cache: invalid cache, nothing to do."));
    EXPECT_EQ(fwCRLCache_GetFromCache(nullptr, &leaf_point, nullptr, 0, nullptr, params, 0, nullptr),
              nullptr);
    EXPECT_TRUE(lines.has("fwCRLCache_GetFromCache: no cache given."));
}

// The caches are per thread: a CRL stored here is not seen there, and the other thread's Flush
// touches only its own caches.
TEST_F(CrlCache, EachThreadHasItsOwnCaches)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    fwCRLCache_Put(crl.get(), &leaf_point, nullptr, params, 3600);
    Found there{};
    std::thread other([&] {
        there = lookup(leaf_point);
        fwCRLCache_Flush();
    });
    other.join();
    EXPECT_EQ(there.reason, fwVALIDATE_CRL_NOT_RETRIEVED);
    EXPECT_EQ(lookup(leaf_point).this_update, kNow - 3600);
}

TEST_F(CrlCache, AThreadsCachesGoWithItInMultiThreadMode)
{
    // In multi-thread mode the caches a thread made are destroyed when it exits, which releases
    // the CRL references they held.
    ASSERT_EQ(hvcrypto_init_mt(), 0);
    ValidateParams params;
    CrlPtr crl = root_crl({});
    std::thread other([&] {
        fwCRLCache_Put(crl.get(), &leaf_point, nullptr, params, 3600);
        fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600);
    });
    other.join();
    hvcrypto_close_mt();
    // Only the test's own reference is left, so neither cache of the exited thread still holds the
    // CRL.
    EXPECT_EQ(references(crl.get()), 1) << "both caches destroyed at the thread's exit";
}

TEST_F(CrlCache, StatisticsArePrintedUnderTheirTopic)
{
    fwCRLCache__stats()->searches = 7;
    fwCRLCache__stats()->prefetch_successful_async_fetch = 2;
    CapturedLines lines(CapturedLines::DebugAndErrors);
    // The global thresholds are saved and written back so that whatever the topic calls leave in
    // them does not reach later tests.
    uint32_t saved_type = g_MsgTypeMaxThr, saved_freq = g_MsgFreqMaxThr;
    TdAddTopic("CRLCache", 1);
    fwCRLCache_PrintStatistics();
    TdRemoveTopic("CRLCache");
    g_MsgTypeMaxThr = saved_type;
    g_MsgFreqMaxThr = saved_freq;
    EXPECT_TRUE(lines.has("CRLCache statistics:"));
    EXPECT_TRUE(lines.has("crlcache searches: 7"));
    // The miss counter, not set here, prints as 0.
    EXPECT_TRUE(lines.has("crlcache misses: 0"));
    EXPECT_TRUE(lines.has("preFetch successful_async_fetch: 2"));
}

} // namespace
