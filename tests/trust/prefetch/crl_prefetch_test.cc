// Prefetching on the real event loop with the fetcher kit: when a fetched
// CRL is fetched again, what a prefetch call decides, retries, the
// re-anchoring after a trust change, and the prefetch list with its
// self-tests. Prefetch calls lie hours ahead, so a test reads their delay
// from the loop and then moves them to now.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "crypto/util/hvcrypto_mt.h"
#include "runtime/loop/internal/events_sched.h"
#include "support/captured_lines.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/crl_fetch_test_support.h"

namespace {

// One scheduled CRL_prefetch event: the search it will run and its delay, rounded to whole
// seconds.
struct PrefetchCall {
    fwCRL_asearch *search;
    long seconds; // from now
};

bool is_prefetch_call(const T_sched_event *e)
{
    // A prefetch call is recognised only by its scheduled function being CRL_prefetch, compared
    // through the loop's generic function pointer type.
    return e->function == reinterpret_cast<void (*)()>(CRL_prefetch);
}

// The prefetch calls scheduled on the default loop.
std::vector<PrefetchCall> prefetch_calls()
{
    // The callback lambda captures nothing, so it reaches the result through this static pointer,
    // which is pointed at the local vector on every call.
    static std::vector<PrefetchCall> *out;
    std::vector<PrefetchCall> found;
    out = &found;
    T_iter_sched_events(g_env, [](T_sched_event *e, double due) {
        if (is_prefetch_call(e))
            out->push_back(
                {static_cast<fwCRL_asearch *>(e->opaque), std::lround((due - T_event__now_ms()) / 1000)});
    });
    return found;
}

// Turns the default loop while some call is due within a second (the kit's
// answers, prefetch calls moved to now).
void settle_loop()
{
    // A static flag for the same reason: the callback captures nothing.
    static bool soon;
    // Bounded at 1000 turns, so a loop that keeps rescheduling within a second cannot hang the
    // test.
    for (int i = 0; i < 1000; ++i) {
        soon = false;
        T_iter_sched_events(g_env, [](T_sched_event *, double due) {
            // Any event due within the next second keeps the loop turning, not just prefetch
            // calls, so the kit's answers are delivered too.
            if (due - T_event__now_ms() < 1000)
                soon = true;
        });
        if (!soon)
            return;
        turn_loop_briefly(g_env);
    }
}

// Runs every scheduled prefetch call now.
void run_prefetch_calls()
{
    // Each call found is rescheduled for its own search with a delay of 0, then the loop turns
    // until nothing is due soon.
    for (const PrefetchCall &call : prefetch_calls())
        T_event_resched_e(g_env, 0, CRL_prefetch, call.search);
    settle_loop();
}

int listed()
{
    // The number of searches held in the current thread's prefetch list.
    return fwPrefetch__list()->Count();
}

// Topic lines of the "CRLCache" topic are captured while it lives.
class CrlCacheTopic {
public:
    // Adds the topic at level 1 so that its lines can be captured; the destructor removes it
    // again.
    CrlCacheTopic() { TdAddTopic("CRLCache", 1); }
    ~CrlCacheTopic()
    {
        TdRemoveTopic("CRLCache");
        g_MsgTypeMaxThr = saved_type_;
        g_MsgFreqMaxThr = saved_freq_;
    }

private:
    // Members are initialised before the constructor body runs, so both thresholds are saved
    // before the topic is added and are restored by the destructor.
    uint32_t saved_type_ = g_MsgTypeMaxThr, saved_freq_ = g_MsgFreqMaxThr;
};

class CrlPrefetch : public CrlFetchTest {
protected:
    void SetUp() override
    {
        CrlFetchTest::SetUp();
        // Starts each test with an empty list in this thread, whatever an earlier test left
        // behind.
        fwPrefetch__destroy_list();
    }
    void TearDown() override
    {
        // The base's tear-down destroys the list with its calls; a test
        // that failed half-way must not leave them to the next one.
        CrlFetchTest::TearDown();
        // Checked after the base's tear-down: no prefetch call is left on the loop and the list is
        // empty.
        EXPECT_TRUE(prefetch_calls().empty());
        EXPECT_EQ(listed(), 0);
    }

    // Fetches the leaf's CRL (served later by the kit) for root; the
    // caller must get it.
    void fetch_listed(fwRootCA *root, fwCRL *crl)
    {
        // The kit holds the fetch for the leaf's distribution point and answers later with crl.
        kit.by_point[kLeafPoint] = {Behaviour::LATER, {crl}};
        size_t before = answers.size();
        // fetch returns 3 while the answer is still pending. The answer arrives only as the loop
        // turns, hence the wait for exactly one more answer.
        ASSERT_EQ(fetch(root), 3);
        wait_for(before + 1);
        ASSERT_EQ(answers.size(), before + 1);
        ASSERT_EQ(answers.back().result, 0);
    }

    // A CRL of the root ending in seconds from now.
    CrlPtr crl_ending_in(long seconds)
    {
        // this_update lies an hour back, so the CRL is already in force when it is fetched.
        return root_crl({.this_update = now - 3600, .next_update = now + seconds});
    }
};

TEST_F(CrlPrefetch, AFetchedCrlIsScheduledAheadOfItsEnd)
{
    // A time-out of -1 gives a root whose cache time follows the CRL, while 0 gives a root that
    // caches nothing, so nothing is prefetched. In the third case the call lies 2073600 s, or 24
    // days, ahead.
    struct Case {
        int root_timeout;
        long next_update_in;
        long delay; // -1: not prefetched
    } cases[] = {
        {-1, 3 * 3600, 3600},
        {-1, 3600, 1800},
        {90 * 86400, 60 * 86400, 2073600},
        {0, 3 * 3600, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "root time-out " << c.root_timeout << ", next update in " << c.next_update_in);
        RootPtr root = make_root(c.root_timeout);
        CrlPtr crl = crl_ending_in(c.next_update_in);
        fetch_listed(root.get(), crl.get());
        std::vector<PrefetchCall> calls = prefetch_calls();
        if (c.delay < 0) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(listed(), 0);
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NEAR(calls[0].seconds, c.delay, 1);
            EXPECT_EQ(listed(), 1);
            EXPECT_EQ(is_dp_in_prefetch_list(kLeafPoint), 1);
            // Only the fetched point is listed; any other point is not.
            EXPECT_EQ(is_dp_in_prefetch_list("http://crl.example.test/other.crl"), 0);
            fwCRL_asearch *search = calls[0].search;
            // The scheduled search is marked as a prefetch, reports to CRL_prefetch_return_cb, and
            // carries in opaque a second search that has no opaque of its own and whose tries
            // start at 1.
            EXPECT_EQ(search->prefetch, 1);
            EXPECT_EQ(search->done, CRL_prefetch_return_cb);
            ASSERT_NE(search->opaque, nullptr);
            EXPECT_EQ(static_cast<fwCRL_asearch *>(search->opaque)->opaque, nullptr);
            EXPECT_EQ(static_cast<fwCRL_asearch *>(search->opaque)->tries, 1);
        }
        EXPECT_EQ(answers.size(), 1u) << "the caller gets its answer once, whatever prefetching does";
        // Each case clears the list, the cache and the answers, so the next case starts from
        // nothing.
        fwPrefetch__destroy_list();
        fwCRLCache_Flush();
        answers.clear();
    }
}

// A CRL ending in an hour, fetched with a root CA whose time-out follows
// it: cached for 4200 s (nextUpdate and the end grace), prefetched after
// 1800 s.
TEST_F(CrlPrefetch, APrefetchCallFetchesAgainOnlyWhatIsUsed)
{
    // Each case sets min_use and a 600 s use window. 3300 s is 300 s before nextUpdate. After 700
    // s the use lies outside the window, so the next look is 3300 - 700 = 2600 s away. After 3400
    // s only 200 s are left, under 300, so the CRL is dropped.
    struct Case {
        const char *name;
        int min_use;
        bool use_it;  // asked for once more after the fetch
        bool flush;   // gone from the cache when the call runs
        long advance; // seconds the clock moves before the call
        bool fetched;
        long next_call; // seconds; -1 none
        const char *line;
    } cases[] = {
        {"unused: looked at again 300 s before nextUpdate", 1, false, false, 0, false, 3300,
         "CRL was not used. Will check again when it (the CRL or the cache) will be expired (3300 seconds)."},
        {"unused with less than 300 s left: dropped", 1, false, false, 3400, false, -1,
         "CRL was not used till the cache expiration. Will not prefetch the CRL."},
        {"used: fetched again", 1, true, false, 0, true, 1800, "Will try to fetch CRL. 1/10 times."},
        {"used once, two uses asked", 2, true, false, 0, false, 3300, "CRL was not used."},
        {"used longer ago than the window", 1, true, false, 700, false, 2600, "CRL was not used."},
        {"gone from the cache: fetched again", 1, false, true, 0, true, 1800,
         "The CRL is not in the cache anymore."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fwCRLCache_SetCRLCacheUse(c.min_use, 600);
        RootPtr root = make_root(-1);
        CrlPtr crl = crl_ending_in(3600);
        fetch_listed(root.get(), crl.get());
        if (c.use_it) {
            // A second fetch answered from the cache returns 1 and counts as one use of the CRL.
            ASSERT_EQ(fetch(root.get()), 1);
        }
        if (c.flush)
            fwCRLCache_Flush();
        now += c.advance;
        // Start count and stats are reset here, so only the prefetch call's own work is counted.
        int starts = kit.starts;
        *fwCRLCache__stats() = fwCRLCache_stats{};
        CapturedLines lines;
        run_prefetch_calls();

        EXPECT_TRUE(lines.has(c.line));
        EXPECT_EQ(kit.starts - starts, c.fetched ? 1 : 0);
        EXPECT_EQ(fwCRLCache__stats()->prefetch_async_searches, c.fetched ? 1 : 0);
        EXPECT_EQ(fwCRLCache__stats()->prefetch_successful_async_fetch, c.fetched ? 1 : 0);
        std::vector<PrefetchCall> calls = prefetch_calls();
        if (c.next_call < 0) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NEAR(calls[0].seconds, c.next_call, 1);
        }
        EXPECT_EQ(listed(), c.next_call < 0 ? 0 : 1);
        EXPECT_EQ(answers.size(), 1u) << "prefetching never reaches the caller";
        fwPrefetch__destroy_list();
        fwCRLCache_Flush();
        answers.clear();
        // Puts the clock back for the next case.
        now = kNow;
    }
}

TEST_F(CrlPrefetch, AListedDistributionPointIsNotScheduledTwice)
{
    RootPtr root = make_root(-1);
    CrlPtr crl = crl_ending_in(3600);
    fetch_listed(root.get(), crl.get());

    // A second fetch of the same point, the cache emptied in between.
    fwCRLCache_Flush();
    // The same point is fetched again after the cache was emptied; because it is already listed,
    // it still has a single call.
    fetch_listed(root.get(), crl.get());
    EXPECT_EQ(prefetch_calls().size(), 1u);
    EXPECT_EQ(listed(), 1);

    // A prefetch that fails while another search for its point was listed
    // meanwhile is not retried.
    fwCRLCache_Flush();
    // NEVER makes the kit hold the prefetch's search unanswered, and the search is out of the list
    // while it is pending.
    kit.by_point[kLeafPoint] = {Behaviour::NEVER};
    run_prefetch_calls();
    ASSERT_EQ(kit.held.size(), 1u);
    EXPECT_EQ(listed(), 0);
    // Meanwhile an ordinary fetch lists the point again with a new call.
    fetch_listed(root.get(), crl.get());
    CapturedLines lines;
    // The held search now fails; finding its point listed, it drops out instead of rescheduling
    // itself.
    kit.release_held();
    EXPECT_TRUE(lines.has("dp already fetched (by another operation) Will not schedule it again."));
    EXPECT_EQ(prefetch_calls().size(), 1u);
    EXPECT_EQ(listed(), 1);
}

TEST_F(CrlPrefetch, AFailingPrefetchIsRetriedEvery1800SecondsTenTimes)
{
    // An empty answer, and no fetcher taking the search at all, fail alike.
    for (Behaviour::Kind failing : {Behaviour::LATER, Behaviour::REFUSE}) {
        SCOPED_TRACE(failing == Behaviour::LATER ? "empty answers" : "refused");
        RootPtr root = make_root(-1);
        CrlPtr crl = crl_ending_in(3600);
        fetch_listed(root.get(), crl.get());
        fwCRLCache_Flush();
        kit.by_point[kLeafPoint] = {failing, {}};
        int starts = kit.starts;
        CapturedLines lines;
        int rounds = 0;
        // Each round expects exactly one call and runs it. The fetch sets the first round's delay;
        // every later delay must be 1800 s.
        for (; rounds < 20; ++rounds) {
            std::vector<PrefetchCall> calls = prefetch_calls();
            if (calls.empty())
                break;
            ASSERT_EQ(calls.size(), 1u);
            if (rounds > 0) {
                EXPECT_NEAR(calls[0].seconds, 1800, 1) << "round " << rounds;
            }
            run_prefetch_calls();
        }
        EXPECT_EQ(rounds, 11) << "the first call and ten retries, the last of which gives up";
        // Ten rounds each start one fetch; the eleventh round only gives up.
        EXPECT_EQ(kit.starts - starts, 10);
        EXPECT_TRUE(lines.has("Will try to fetch CRL. 10/10 times."));
        EXPECT_TRUE(lines.has("Will try to prefetch again (10 time) in 1800 seconds."));
        EXPECT_EQ(lines.count("Did not succeed to retrieve this CRL 10 times. Stop trying."), 1);
        EXPECT_EQ(listed(), 0);
        EXPECT_EQ(answers.size(), 1u);
        answers.clear();
    }
}

TEST_F(CrlPrefetch, ReconfigurationReanchorsToTheNewTrustedCAs)
{
    CachePki &pki = CachePki::get();
    enum Holder { NONE, EMPTY, ROOT_ONLY, ROOT_AND_KEY };
    struct Case {
        const char *name;
        bool record;
        int restart;
        Holder holder;
        int new_timeout;
        bool kept;
        long next_call;
    } cases[] = {
        {"no record: every prefetch at once", false, 0, NONE, 0, true, 0},
        {"root and CA found: replaced, at once", true, 1, ROOT_AND_KEY, 3600, true, 0},
        {"replaced, not restarted", true, 0, ROOT_AND_KEY, 3600, true, 1800},
        {"root not found: cleaned", true, 1, EMPTY, 0, false, -1},
        {"CA certificate not found: cleaned", true, 1, ROOT_ONLY, 3600, false, -1},
        {"new root caches nothing: cleaned", true, 1, ROOT_AND_KEY, 0, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootPtr old_root = make_root(-1);
        CrlPtr crl = crl_ending_in(3600);
        fetch_listed(old_root.get(), crl.get());

        // NONE passes no holder; the other cases pass an empty holder, a holder with only the new
        // root, or a holder with the root and a key certified under it.
        fwKeyHolder *holder = c.holder == NONE ? nullptr : fwKeyHolder_New();
        RootPtr new_root = make_root(c.new_timeout);
        fwCerts chain(0);
        // A key certified by the new root; its presence in the holder is what separates the
        // ROOT_ONLY case from the kept one.
        auto *key = new fwCertifiedKey("server", &chain, new_root.get(), pki.root_key.get(), 255, nullptr, 0);
        if (c.holder == ROOT_ONLY || c.holder == ROOT_AND_KEY)
            holder->AddCA(new_root.get());
        if (c.holder == ROOT_AND_KEY)
            holder->AddCertKey(key);
        // In the kept cases restart decides whether kept calls move to now or keep their 1800 s
        // delay.
        fwPreFetchCRLs_reconf_rec rec{c.restart, holder};
        // Without a record, every listed prefetch is moved to now and keeps its old root.
        fwPreFetchCRLs_reconf(c.record ? &rec : nullptr);
        // The holder and key are released right after reconfiguring; the kept search is checked
        // only afterwards.
        if (holder != nullptr)
            fwFreePKobj(holder);
        fwFreePKobj(key);

        std::vector<PrefetchCall> calls = prefetch_calls();
        EXPECT_EQ(listed(), c.kept ? 1 : 0);
        if (!c.kept) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NEAR(calls[0].seconds, c.next_call, 1);
            fwCRL_asearch *search = calls[0].search;
            auto *copy = static_cast<fwCRL_asearch *>(search->opaque);
            // The expected root is the old one without a record and the new one otherwise, and
            // that root's own certificate must become the issuer.
            fwRootCA *expect = c.holder == NONE ? old_root.get() : new_root.get();
            EXPECT_EQ(search->root.get(), expect);
            EXPECT_EQ(copy->root.get(), expect) << "later rounds are made from the copy";
            EXPECT_EQ(search->issuer.get(), expect->Cert());
            // forced_prefetch is set exactly in the cases whose call was moved to now.
            EXPECT_EQ(search->forced_prefetch, c.next_call == 0 ? 1 : 0);
            if (c.next_call == 0) {
                // Forced: fetched although nobody used it.
                int starts = kit.starts;
                // A forced call fetches even though no use of the CRL was recorded, and the search
                // stays listed.
                run_prefetch_calls();
                EXPECT_EQ(kit.starts - starts, 1);
                EXPECT_EQ(listed(), 1);
            }
        }
        fwPrefetch__destroy_list();
        fwCRLCache_Flush();
        answers.clear();
    }
}

TEST(CrlPrefetchList, RemoveAndValidateKeepHeadTailAndCount)
{
    // Removing any one of three, then appending: the order shows that head
    // and tail were fixed.
    struct Case {
        int removed;
        std::vector<int> left;
    } cases[] = {{0, {1, 2, 9}}, {1, {0, 2, 9}}, {2, {0, 1, 9}}, {5, {0, 1, 2, 9}}};
    // Index 5 removes an address that was never in the list, so Remove returns 0. Appending 9
    // afterwards must put it last, which holds only if removal fixed the tail; for example, after
    // removing element 2 the tail must be 1.
    for (const Case &c : cases) {
        CRLCache_List list;
        std::vector<void *> data;
        for (int i = 0; i < 3; ++i) {
            list.Append(new TestElm(i));
            data.push_back(nullptr);
        }
        int i = 0;
        // Collects each element's data pointer in list order, so elements can be removed by
        // pointer below.
        for (elm *e = list.First(); e != nullptr; e = list.Next())
            data[static_cast<size_t>(i++)] = e->Data();
        int missing = 0;
        EXPECT_EQ(list.Remove(c.removed < 3 ? data[static_cast<size_t>(c.removed)] : &missing),
                  c.removed < 3 ? 1 : 0);
        list.Append(new TestElm(9));
        std::vector<int> seen;
        for (elm *e = list.First(); e != nullptr; e = list.Next())
            seen.push_back(*static_cast<int *>(e->Data()));
        EXPECT_EQ(seen, c.left) << "removed " << c.removed;
        EXPECT_EQ(list.Count(), static_cast<int>(c.left.size()));
    }

    // Emptied by removal, then by compaction: each time a new element is
    // both head and tail.
    CRLCache_List list;
    list.Append(new TestElm(1));
    // Removing the only element leaves a count of 0 and no head.
    list.Remove(list.Head()->Data());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    list.Append(new TestElm(2));
    // After Clean, Validate drops the element, and the list is empty again.
    list.Head()->Clean();
    list.Validate();
    EXPECT_EQ(list.Head(), nullptr);
    list.Append(new TestElm(3));
    list.Append(new TestElm(4));
    EXPECT_EQ(list.Count(), 2);
    // A head whose next is 4 shows the tail was set when 3 was appended to the empty list.
    EXPECT_EQ(*static_cast<int *>(list.Head()->next->Data()), 4);
}

TEST(CrlPrefetchList, CompactionSelfTests)
{
    CrlCacheTopic topic;
    CapturedLines lines(CapturedLines::DebugAndErrors);
    // schedList_Test2 runs nine tests, and each of them logs one revalidate line.
    EXPECT_EQ(schedList_Test2(), 0);
    EXPECT_TRUE(lines.has("CRL_List_TEST schedList_Test2: all 9 tests SUCCEEDED"));
    EXPECT_EQ(lines.count("schedList_TestList: revalidate:"), 9);

    // schedList_TestList returns 1 when the count after validation differs from expected. The
    // cases agree with each set bit of mask, among the first n, dropping one element: 3 with 0b101
    // keeps 1.
    struct Case {
        int n;
        unsigned mask;
        int expected;
        int result;
    } cases[] = {
        {10, 1, 10, 1}, // a wrong expectation fails
        {12, 0, 10, 0}, // at most ten elements
        {0, 0xffff, 0, 0},
        {3, 0b101, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(schedList_TestList(c.n, c.mask, c.expected), c.result) << c.n << " " << c.mask;
    // The failing case logs the count it expected.
    EXPECT_TRUE(lines.has("CRL_List_TEST schedList_TestList: validate: ERROR: should be 10"));
}

TEST_F(CrlPrefetch, SelfTestOnTheListLeavesItsSearchesIntact)
{
    {
        CrlCacheTopic topic;
        CapturedLines lines(CapturedLines::DebugAndErrors);
        // With an empty list, the self-test reports only that the list is empty.
        EXPECT_EQ(schedList_Test(), 0);
        EXPECT_TRUE(lines.has("CRL_List_TEST schedList_Test1: empty SchedList"));
    }
    RootPtr root = make_root(-1);
    CrlPtr crl = crl_ending_in(3600);
    fetch_listed(root.get(), crl.get());
    {
        CrlCacheTopic topic;
        CapturedLines lines(CapturedLines::DebugAndErrors);
        // With one listed search, the self-test adds one to reach a count of 2, and revalidation
        // brings the count back to 1.
        EXPECT_EQ(schedList_Test(), 0);
        EXPECT_TRUE(lines.has("CRL_List_TEST schedList_Test1: after ADD: 2 (should be 2) CRLs"));
        EXPECT_TRUE(lines.has("CRL_List_TEST schedList_Test1: after reVALIDATE: 1 (should be 1) CRLs"));
        EXPECT_TRUE(lines.has("all 9 tests SUCCEEDED"));
    }
    EXPECT_EQ(listed(), 1);
    // The listed search and its copy still work.
    fwCRLCache_Flush();
    int starts = kit.starts;
    // After the self-test, the listed search still fetches once and stays listed.
    run_prefetch_calls();
    EXPECT_EQ(kit.starts - starts, 1);
    EXPECT_EQ(listed(), 1);
}

TEST(CrlPrefetchList, EachThreadHasItsOwnListInMultiThreadMode)
{
    // Multi-thread mode gives each thread its own prefetch list.
    ASSERT_EQ(hvcrypto_init_mt(), 0);
    fwPrefetch__list()->Append(new TestElm(1));
    int seen = -1;
    std::thread other([&] {
        // The other thread starts with an empty list, and its appends never reach this thread's
        // list.
        seen = fwPrefetch__list()->Count();
        fwPrefetch__list()->Append(new TestElm(2));
        fwPrefetch__list()->Append(new TestElm(3));
    });
    other.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(fwPrefetch__list()->Count(), 1);
    // Only this thread's list is destroyed here, before multi-thread mode is closed.
    fwPrefetch__destroy_list();
    hvcrypto_close_mt();
}

} // namespace
