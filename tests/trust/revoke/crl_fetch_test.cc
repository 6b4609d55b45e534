// Fetching the CRL of a certificate through the fetcher kit: every request
// that starts a fetch ends in exactly one completion, whether the points
// answer later, inside the start call, empty first, with a CRL that does
// not fit, or not at all; fetched CRLs are cached; the registry honours
// its masks and its limit of ten; the disk store stands in when fetchers
// fail.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "support/temp_dir.h"
#include "trust/revoke/crl_fetch_test_support.h"
#include "trust/validate/fwValidationRC.h"

namespace {

// Two distribution points; the cases below force only the ones they configure, always in the order
// A then B, so "first" and "second" in their names mean these two.
constexpr char kA[] = "http://crl.example.test/a.crl";
constexpr char kB[] = "http://crl.example.test/b.crl";

// The good CRL's thisUpdate and nextUpdate (the expiry the caller gets).
constexpr long kGoodThis = kNow - 3600;
constexpr long kGoodNext = kNow + 3600;

// One fetch whose request, if started, must end in a single completion: expected_rc is 3 when a
// fetch started and 0 when nothing did, in which case the remaining fields go unchecked;
// expected_result, thisUpdate and expiry describe that one completion.
struct OneCallbackCase {
    const char *what;
    std::map<std::string, Behaviour> points; // by point, in forced order A, B
    int expected_rc;
    int expected_result;
    long expected_this_update;
    long expected_expiry;
};

TEST_F(CrlFetchTest, EveryStartedRequestEndsInExactlyOneCompletion)
{
    // A lambda, so each behaviour below builds its own vector holding the good CRL.
    const auto good = [] { return std::vector<fwCRL *>{good_crl()}; };
    const Behaviour refuse{Behaviour::REFUSE};
    const Behaviour later_good{Behaviour::LATER, good()};
    const Behaviour later_empty{Behaviour::LATER, {}};
    const Behaviour at_once_good{Behaviour::AT_ONCE, good()};
    const Behaviour at_once_empty{Behaviour::AT_ONCE, {}};
    // Expiry expected when no CRL was accepted for the certificate.
    const long none = -1;
    const OneCallbackCase cases[] = {
        {"one point answers later", {{kA, later_good}}, 3, 0, kGoodThis, kGoodNext},
        {"one point answers inside the start call", {{kA, at_once_good}}, 3, 0, kGoodThis, kGoodNext},
        {"empty first, then a CRL",
         {{kA, {Behaviour::EMPTY_THEN_LATER, good()}}},
         3,
         0,
         kGoodThis,
         kGoodNext},
        {"only a CRL not good for the certificate",
         {{kA, {Behaviour::LATER, {forged_crl()}}}},
         3,
         fwVALIDATE_CRL_NOT_RETRIEVED,
         0,
         none},
        {"an expired CRL is handed over with its reason",
         {{kA, {Behaviour::LATER, {expired_crl()}}}},
         3,
         fwVALIDATE_CRL_EXPIRED,
         kNow - 3 * 86400,
         none},
        {"the good CRL after one that does not fit",
         {{kA, {Behaviour::LATER, {forged_crl(), good_crl()}}}},
         3,
         0,
         kGoodThis,
         kGoodNext},
        {"first fails at once, second answers later",
         {{kA, at_once_empty}, {kB, later_good}},
         3,
         0,
         kGoodThis,
         kGoodNext},
        {"both fail inside their start calls",
         {{kA, at_once_empty}, {kB, at_once_empty}},
         3,
         fwVALIDATE_CRL_NOT_RETRIEVED,
         0,
         none},
        {"first succeeds at once, second answers later",
         {{kA, at_once_good}, {kB, later_good}},
         3,
         0,
         kGoodThis,
         kGoodNext},
        {"first answers later, second fails later",
         {{kA, later_good}, {kB, later_empty}},
         3,
         0,
         kGoodThis,
         kGoodNext},
        {"first refuses, second answers", {{kA, refuse}, {kB, later_good}}, 3, 0, kGoodThis, kGoodNext},
        {"both fail later: the last failure is passed on",
         {{kA, later_empty}, {kB, {Behaviour::LATER, {}, 20}}},
         3,
         fwVALIDATE_CRL_NOT_RETRIEVED,
         0,
         none},
        {"every point and the issuer name refused", {{kA, refuse}, {kB, refuse}}, 0, 0, 0, 0},
    };
    for (const OneCallbackCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Flushed first because a fetched CRL is cached, and a cached one would answer the next
        // case at once (rc 1) instead of starting a fetch.
        fwCRLCache_Flush();
        answers.clear();
        kit.returns.clear();
        kit.by_point = c.points;
        // Only configured points are forced, in A, B order; the first argument of make_root is the
        // CRL time-out, 1800 here.
        std::vector<std::string> forced;
        for (const char *point : {kA, kB})
            if (c.points.count(point))
                forced.push_back(point);
        RootPtr root = make_root(1800, forced);
        int reason = 0;
        // rc 3 means a fetch started and the answer comes through the callback; rc 0 means nothing
        // could start, so the reason is set at once and no callback may ever come.
        EXPECT_EQ(fetch(root.get(), &reason), c.expected_rc);
        if (c.expected_rc == 0) {
            EXPECT_EQ(reason, fwVALIDATE_CRL_NOT_RETRIEVED);
            EXPECT_TRUE(answers.empty());
            continue;
        }
        // Waits for the first completion; the turns that follow catch any second completion a late
        // point might still deliver.
        wait_for(1);
        // Give late answers of other points the chance to show up twice.
        for (int i = 0; i < 30; ++i)
            turn_loop_briefly(g_env);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].result, c.expected_result);
        EXPECT_EQ(answers[0].this_update, c.expected_this_update);
        EXPECT_EQ(answers[0].expiry, c.expected_expiry);
    }
}

TEST_F(CrlFetchTest, EmptyThenACrlKeepsTheFetcherCallingUntilTheSearchEnds)
{
    kit.by_point = {{kLeafPoint, {Behaviour::EMPTY_THEN_LATER, {good_crl()}}}};
    RootPtr root = make_root(1800);
    EXPECT_EQ(fetch(root.get()), 3);
    wait_for(1);
    // What the kit recorded for its two deliveries: the empty one leaves the search open, and the
    // one that brings the CRL ends it.
    EXPECT_EQ(kit.returns, (std::vector<bool>{true, false}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, 0);
}

// The calls scheduled on the default loop.
int scheduled_calls()
{
    // Static because the counting lambda has no captures, which lets it convert to the plain
    // function pointer that T_iter_sched_events takes; reset on each call so each count starts at
    // zero.
    static int count;
    count = 0;
    T_iter_sched_events(g_env, [](T_sched_event *, double) { ++count; });
    return count;
}

TEST_F(CrlFetchTest, ADeliveryStillDueAtTheEndIsTakenOffTheLoopAndEndsTheRequest)
{
    // The long delay keeps the delivery on the loop, so it is still scheduled when it gets
    // cancelled.
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {good_crl()}, 60000}}};
    RootPtr root = make_root(1800);
    const int before = scheduled_calls();
    EXPECT_EQ(fetch(root.get()), 3);
    EXPECT_EQ(kit.pending(), 1u);
    EXPECT_EQ(scheduled_calls(), before + 1);
    // Cancelling must both take the scheduled call off the loop and end the request, with a
    // nonzero result, as its single completion.
    kit.cancel_deliveries();
    EXPECT_EQ(scheduled_calls(), before);
    ASSERT_EQ(answers.size(), 1u) << "the request still ends in exactly one completion";
    EXPECT_NE(answers[0].result, 0);
}

TEST_F(CrlFetchTest, AFetchedCrlIsCachedAndAnsweredAtOnceNextTime)
{
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {good_crl()}}}};
    RootPtr root = make_root(1800);
    ASSERT_EQ(fetch(root.get()), 3);
    wait_for(1);
    ASSERT_EQ(answers.size(), 1u);

    fwCRL *crl = nullptr;
    int starts = kit.starts;
    // The second fetch finds the cached CRL: rc 1 hands it over through the out parameter, no
    // fetcher starts and no callback comes. The caller owns the CRL and frees it.
    EXPECT_EQ(fetch(root.get(), nullptr, &crl), 1);
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(crl->thisUpdate(), kGoodThis);
    fwFreeCRL(crl);
    EXPECT_EQ(kit.starts, starts);
    EXPECT_EQ(answers.size(), 1u);
    // Two searches, one of them a miss (the first), which was the only asynchronous search and
    // ended in the only successful fetch.
    fwCRLCache_stats *stats = fwCRLCache__stats();
    EXPECT_EQ(stats->searches, 2);
    EXPECT_EQ(stats->misses, 1);
    EXPECT_EQ(stats->async_searches, 1);
    EXPECT_EQ(stats->successful_async_fetch, 1);
}

TEST_F(CrlFetchTest, ACrlTimeOutOfZeroNeitherReadsNorWritesTheCache)
{
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {good_crl()}}}};
    ValidateParams params;
    // Held in memory (no store on disk here).
    fwCRLCache_Put(good_crl(), &leaf_point, kRootName, params, 1800);
    int reason = 0;
    // Confirms the CRL just put is held, so that the fetch that follows starts only because the
    // time-out is zero.
    CrlPtr held(fwCRLCache_GetFromCache(fwCRLCache_MainCache(), &leaf_point, kRootName, 0, nullptr, params, 0,
                                        &reason));
    ASSERT_NE(held, nullptr);
    RootPtr root = make_root(0);
    // With a CRL time-out of 0 the fetch still starts (rc 3) although a CRL is held for this
    // point, so the cache was not read.
    EXPECT_EQ(fetch(root.get()), 3);
    wait_for(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, 0);
    // Flushed so the lookup after the next fetch can only find what that fetch, made with a
    // time-out of 0, might have written.
    fwCRLCache_Flush();
    EXPECT_EQ(fetch(root.get()), 3);
    wait_for(2);
    EXPECT_EQ(fwCRLCache_GetFromCache(fwCRLCache_MainCache(), &leaf_point, kRootName, 0, nullptr, params, 0,
                                      &reason),
              nullptr);
}

// expected_rc is 1 when the CRL cached under the issuer's name is found, and 0 when the lookup by
// issuer name is not made.
struct IssuerLookupCase {
    const char *what;
    int ca_type;
    const char *point; // forced point, a directory name of the internal CA
    int expected_rc;
};

TEST_F(CrlFetchTest, TheLookupByIssuerNameFollowsTheInternalCaRule)
{
    const IssuerLookupCase cases[] = {
        {"another CA type always looks the issuer name up", 1, "CN=ICA_CRL3,O=Example", 1},
        {"the internal CA's general list", 3, "CN=ICA_CRL0,O=Example", 1},
        {"the internal CA's numbered list", 3, "CN=ICA_CRL3,O=Example", 0},
    };
    CachePki &pki = CachePki::get();
    const fwGeneralName issuer_name(pki.leaf->Issuer());
    for (const IssuerLookupCase &c : cases) {
        SCOPED_TRACE(c.what);
        fwCRLCache_Flush();
        ValidateParams params;
        // Cached under the issuer's name rather than under any point, so only a lookup by issuer
        // name can find it.
        fwCRLCache_Put(good_crl(), &issuer_name, kRootName, params, 1800);
        RootPtr root = make_root(1800, {}, c.ca_type, 1);
        fwGeneralNames forced;
        fwDN dn(c.point);
        fwGeneralName point(&dn);
        forced.Add(&point);
        // The one forced point is the directory name of the case, and it alone decides whether an
        // internal CA (type 3) may look the issuer name up.
        root->SetForcedCrlDp(&forced);
        fwCRL *crl = nullptr;
        EXPECT_EQ(fetch(root.get(), nullptr, &crl), c.expected_rc);
        // A CRL is handed back only on rc 1.
        EXPECT_EQ(crl != nullptr, c.expected_rc == 1);
        fwFreeCRL(crl);
    }
}

struct ImmediateCase {
    const char *what;
    bool with_callback;
    bool other_env;
    int expected_rc;
};

// A fetch needs both a callback and the default environment: without either the call answers 0 at
// once with reason CRL_NOT_RETRIEVED and no callback; with both it starts (rc 3) and the callback
// comes once.
TEST_F(CrlFetchTest, RequestsThatCannotFetchAnswerAtOnce)
{
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {good_crl()}}}};
    fwd_env *other = fwd_env_init();
    const ImmediateCase cases[] = {
        {"no callback", false, false, 0},
        {"an environment other than the default one", true, true, 0},
        {"the default environment", true, false, 3},
    };
    CachePki &pki = CachePki::get();
    RootPtr root = make_root(1800);
    for (const ImmediateCase &c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        fwCRL *crl = nullptr;
        int reason = 0;
        int rc = fwFetchCRL_e_With_Reason(c.other_env ? other : g_env, &crl, nullptr, pki.leaf.get(), 0,
                                          pki.root.get(), root.get(), nullptr,
                                          c.with_callback ? record_answer : nullptr, &answers, &reason);
        EXPECT_EQ(rc, c.expected_rc);
        EXPECT_EQ(reason, fwVALIDATE_CRL_NOT_RETRIEVED);
        EXPECT_EQ(crl, nullptr);
        wait_for(rc == 3 ? 1 : 0);
        EXPECT_EQ(answers.size(), rc == 3 ? 1u : 0u);
    }
    fwd_env_destroy(other);
    int reason = 0;
    fwCRL *crl = nullptr;
    // With no environment and no certificate the call answers 0 at once.
    EXPECT_EQ(fwFetchCRL_e_With_Reason(nullptr, &crl, nullptr, nullptr, 0, pki.root.get(), root.get(),
                                       nullptr, record_answer, &answers, &reason),
              0);
}

// Masks are matched against the CA type. From the cases: mask 1 or 5 takes type 1 and mask 2 or 8
// does not, while a mask of 4 takes only a type-3 CA. The first fetcher that matches gets the
// search.
struct RegistryCase {
    const char *what;
    std::vector<unsigned> masks; // each a fetcher that takes every search
    int ca_type;
    int expected_rc;
    int expected_taker; // index of the fetcher that got the search, -1 none
};

// Each registered fetcher's index and the log shared by all fetchers, which shows which of them
// ran.
struct Taker {
    int index;
    std::vector<int> *calls;
};

// Completes the search inside the start call and reports it started, so the fetch answers 3 with
// exactly one completion.
fwFetcher_stat take(void *opaque, const fwGeneralName *, int, fwFetchCRL_cb_t done, fwCRL_asearch *search)
{
    auto *taker = static_cast<Taker *>(opaque);
    taker->calls->push_back(taker->index);
    done(nullptr, search, true);
    return fwFetcher_STARTED;
}

TEST_F(CrlFetchTest, TheRegistryHonoursMasksAndItsLimitOfTen)
{
    // Ten fetchers with mask 2, which none of the type-1 searches matches, fill the registry so
    // that an eleventh, matching one is ignored.
    const std::vector<unsigned> ten_strangers(10, 2);
    std::vector<unsigned> eleven = ten_strangers;
    eleven.push_back(1);
    const RegistryCase cases[] = {
        {"first fetcher of a matching mask", {2, 1, 1}, 1, 3, 1},
        {"a mask of exactly 4 needs CA type 3", {4, 5}, 1, 3, 1},
        {"a mask of exactly 4 with CA type 3", {4, 5}, 3, 3, 0},
        {"no mask matches", {2, 8}, 1, 0, -1},
        {"the eleventh fetcher is ignored", eleven, 1, 0, -1},
    };
    for (const RegistryCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that no fetcher from the previous case or from the fixture takes the search.
        fwCRLCache_free_fetchers();
        std::vector<int> calls;
        std::vector<Taker> takers;
        // Reserved up front because each fetcher keeps &takers.back() as its opaque pointer; a
        // reallocation while adding would leave the earlier fetchers pointing at freed storage.
        takers.reserve(c.masks.size());
        for (size_t i = 0; i < c.masks.size(); ++i) {
            takers.push_back({static_cast<int>(i), &calls});
            fwCRLCache_add_fetcher(take, &takers.back(), c.masks[i]);
        }
        // A type-3 CA is given 4 as the last argument and any other CA type gets 1.
        RootPtr root = make_root(1800, {}, c.ca_type, c.ca_type == 3 ? 4 : 1);
        answers.clear();
        EXPECT_EQ(fetch(root.get()), c.expected_rc);
        std::vector<int> expected_calls;
        if (c.expected_taker >= 0)
            expected_calls.push_back(c.expected_taker);
        // The leaf's point first, and, when no point started, the issuer
        // name: a taker runs once either way.
        EXPECT_EQ(calls, expected_calls);
        EXPECT_EQ(answers.size(), c.expected_rc == 3 ? 1u : 0u);
    }
}

TEST_F(CrlFetchTest, WithoutFetchersNothingStarts)
{
    fwCRLCache_free_fetchers();
    RootPtr root = make_root(1800);
    int reason = 0;
    // With no fetcher registered nothing starts: rc 0, the reason is set to CRL_NOT_RETRIEVED at
    // once, and no callback comes.
    EXPECT_EQ(fetch(root.get(), &reason), 0);
    EXPECT_EQ(reason, fwVALIDATE_CRL_NOT_RETRIEVED);
    EXPECT_TRUE(answers.empty());
}

// Points the lock files and the CRL store at two temporary directories; TearDown removes the
// store, and the test fails if that removal fails.
class CrlFetchDisk : public CrlFetchTest {
protected:
    void SetUp() override
    {
        CrlFetchTest::SetUp();
        set_hv_temp_dir(locks.path().c_str());
        ASSERT_EQ(fwCRLCache_set_dbpath(base.path().c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(remove_crl_cache_db(), 0);
        CrlFetchTest::TearDown();
    }
    TempDir base, locks;
};

struct DiskCase {
    const char *what;
    int crl_timeout;
    int expected_result;
};

TEST_F(CrlFetchDisk, AFailedFetchFallsBackToTheStoreOnDisk)
{
    const DiskCase cases[] = {
        {"the stored CRL answers", 1800, 0},
        {"a CRL time-out of 0 never asks the disk", 0, fwVALIDATE_CRL_NOT_RETRIEVED},
    };
    // The fetcher delivers no CRL, so every fetch fails and any answer can only come from the
    // store.
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {}}}};
    for (const DiskCase &c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        fwCRLCache_Flush();
        // Stored with 600 seconds left, so a CRL read back from the store is cached again for
        // those 600 seconds.
        ASSERT_EQ(fwCRLCache__db().Store(&leaf_point, kRootName, good_crl(), kNow + 600), 0);
        RootPtr root = make_root(c.crl_timeout);
        EXPECT_EQ(fetch(root.get()), 3);
        wait_for(1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].result, c.expected_result);
        if (c.expected_result == 0) {
            EXPECT_EQ(answers[0].this_update, kGoodThis);
            // Cached again for the time the store had left.
            int left = 0, reason = 0;
            ValidateParams params;
            CrlPtr cached(fwCRLCache_GetFromCache(fwCRLCache_MainCache(), &leaf_point, kRootName, 0, &left,
                                                  params, 0, &reason));
            ASSERT_NE(cached, nullptr);
            // 600 is the store's expiry (kNow + 600) minus the test moment.
            EXPECT_EQ(left, 600);
        }
    }
}

// The web copy lands in a product directory of the test's own.
class CrlFetchWeb : public CrlFetchTest {
protected:
    void SetUp() override
    {
        CrlFetchTest::SetUp();
        for (const char *name : {"FWDIR", "PATH", "HELPPATH"}) {
            const char *value = getenv(name);
            saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        // Reset before setting FWDIR so that hvdir_init reads the new value and does not keep
        // earlier state.
        hvdir__reset();
        setenv("FWDIR", product.path().c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    }
    void TearDown() override
    {
        hvdir__reset();
        for (const auto &[name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        CrlFetchTest::TearDown();
    }

    // Where the leaf's CRL is written: its name is the MD5 of the leaf's DER.
    std::string web_file() const
    {
        const fwCert *leaf = CachePki::get().leaf.get();
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EXPECT_EQ(EVP_Digest(leaf->GetBuf(), leaf->BufLen(), md, &len, EVP_md5(), nullptr), 1);
        std::string hex;
        char two[3];
        for (unsigned i = 0; i < len; ++i) {
            snprintf(two, sizeof two, "%02x", md[i]);
            hex += two;
        }
        return product.file("conf/extender/MyCRL/" + hex + ".crl");
    }

    TempDir product;
    std::map<std::string, std::optional<std::string>> saved;
};

struct WebCase {
    const char *what;
    int write_flag;
    bool make_directory;
    bool expect_file;
};

TEST_F(CrlFetchWeb, AGoodFetchedCrlIsWrittenForTheWebWhenAsked)
{
    const WebCase cases[] = {
        {"asked, directory present", 1, true, true},
        {"asked, directory missing: the fetch still succeeds", 1, false, false},
        {"not asked", 0, true, false},
    };
    kit.by_point = {{kLeafPoint, {Behaviour::LATER, {good_crl()}}}};
    CachePki &pki = CachePki::get();
    RootPtr root = make_root(1800);
    for (const WebCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The conf tree is removed in each case so that a file written by an earlier case cannot
        // satisfy the existence check.
        std::filesystem::remove_all(product.file("conf"));
        if (c.make_directory)
            std::filesystem::create_directories(product.file("conf/extender/MyCRL"));
        fwCRLCache_Flush();
        answers.clear();
        ValidateParams params;
        params.Set_write_crl_to_web(c.write_flag);
        fwCRL *crl = nullptr;
        int reason = 0;
        // The third case passes a write flag of 0, so no file may appear even though the directory
        // exists.
        ASSERT_EQ(fwFetchCRL_e_With_Reason(nullptr, &crl, nullptr, pki.leaf.get(), 0, pki.root.get(),
                                           root.get(), &params, record_answer, &answers, &reason),
                  3);
        wait_for(1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].result, 0);
        EXPECT_EQ(std::filesystem::exists(web_file()), c.expect_file);
        if (c.expect_file) {
            // The written file must hold the good CRL's exact DER bytes.
            Bytes written = read_file(web_file());
            EXPECT_EQ(written, Bytes(good_crl()->GetBuf(), good_crl()->GetBuf() + good_crl()->BufLen()));
        }
    }
}

} // namespace

namespace {

struct InternalCaCase {
    const char *what;
    std::vector<fwGeneralName> points;
    int expected;
};

// Wraps a directory name taken from its text as a general name.
fwGeneralName dn_name(const char *text)
{
    fwDN dn(text);
    return fwGeneralName(&dn);
}

// Returns 1 only when the first point of a usable kind (a directory name or a URI) names the
// general list ICA_CRL0. Other kinds are skipped, and an empty or null list returns 0.
TEST(InternalCaPoints, OnlyTheGeneralListAllowsTheLookupByIssuerName)
{
    // 15 is the length of the address: 2 + 1 + 12 characters.
    const fwGeneralName email(fwGN_EMAIL, "ca@example.test", 15);
    const InternalCaCase cases[] = {
        {"a directory name of the general list", {dn_name("CN=ICA_CRL0,O=Example")}, 1},
        {"a URI of the general list", {uri_name("http://ca.example.test/ICA_CRL0.crl")}, 1},
        {"a numbered list", {dn_name("CN=ICA_CRL3,O=Example")}, 0},
        {"a name without a number", {uri_name("http://ca.example.test/other.crl")}, 0},
        {"other kinds are passed over", {email, uri_name("http://ca.example.test/ICA_CRL0.crl")}, 1},
        {"the first usable point decides",
         {dn_name("CN=ICA_CRL2,O=Example"), dn_name("CN=ICA_CRL0,O=Example")},
         0},
        {"no usable point", {email}, 0},
        {"no points", {}, 0},
    };
    for (const InternalCaCase &c : cases) {
        SCOPED_TRACE(c.what);
        fwGeneralNames names;
        for (const fwGeneralName &name : c.points)
            names.Add(&name);
        EXPECT_EQ(Is_ICAdpContainsCRL0(&names), c.expected);
    }
    // A null list is accepted and returns 0.
    EXPECT_EQ(Is_ICAdpContainsCRL0(nullptr), 0);
}

} // namespace
