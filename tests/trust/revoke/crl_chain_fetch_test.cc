// Collecting the CRLs of a four-certificate chain through the fetcher kit:
// what is known at once lands in the caller's list, a pending collection
// ends in exactly one callback with every CRL found, a failure or a
// time-out; the asynchronous entry always answers through its callback;
// the no-grace collection falls back to the caller's grace periods.
#include <gtest/gtest.h>

#include "trust/revoke/revocation_test_pki.h"

namespace {

// One answer of a collection, as the callback saw it.
struct Collected {
    int rc;
    int level;
    int crls;
    bool operator==(const Collected &o) const { return rc == o.rc && level == o.level && crls == o.crls; }
};

std::ostream &operator<<(std::ostream &os, const Collected &c)
{
    return os << "{" << c.rc << ", level " << c.level << ", " << c.crls << " CRLs}";
}

void record_collected(int rc, const char *text, int level, fwCRLs *crls, void *opaque)
{
    EXPECT_EQ(text, nullptr);
    static_cast<std::vector<Collected> *>(opaque)->push_back(
        {rc, level, crls != nullptr ? crls->Count() : -1});
}

class CrlChainFetchTest : public RevocationTest {
protected:
    void wait_collected(size_t n)
    {
        for (int i = 0; i < 1000 && collected.size() < n; ++i)
            turn_loop_briefly(g_env);
        drain();
    }

    std::vector<Collected> collected;
};

TEST_F(CrlChainFetchTest, APendingCollectionEndsInExactlyOneCallback)
{
    RevPki &p = pki();
    const Behaviour never{Behaviour::NEVER};
    const Behaviour ca1_later{Behaviour::LATER, {p.crl("ca1")}};
    const Behaviour ca2_later{Behaviour::LATER, {p.crl("ca2")}, 10};
    struct {
        const char *what;
        std::map<std::string, Behaviour> points;
        int cached; // how many levels from the top are cached
        int timeout_ms;
        int rc, level, listed; // immediate result, level and CRLs in the caller's list
        std::vector<Collected> callbacks;
    } cases[] = {
        {"all cached", {}, 3, 1000, 0, -1, 3, {}},
        {"top cached, two fetched",
         {{kCa1Point, ca1_later}, {kCa2Point, ca2_later}},
         1,
         1000,
         -1,
         -1,
         1,
         {{0, -1, 3}}},
        {"all answered inside their start calls",
         {{kRootPoint, {Behaviour::AT_ONCE, {p.crl("root")}}},
          {kCa1Point, {Behaviour::AT_ONCE, {p.crl("ca1")}}},
          {kCa2Point, {Behaviour::AT_ONCE, {p.crl("ca2")}}}},
         0,
         1000,
         0,
         -1,
         3,
         {}},
        {"an expired CRL ends it while level 1 pends",
         {{kCa1Point, never}, {kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, -4000)}}}},
         1,
         1000,
         -1,
         -1,
         1,
         {{-984, 0, 1}}},
        {"a level no fetcher takes: the others are still collected",
         {{kCa1Point, ca1_later}},
         1,
         1000,
         -1,
         -1,
         1,
         {{-986, 0, 2}}},
        {"time-out", {{kCa1Point, never}, {kCa2Point, ca2_later}}, 1, 30, -1, -1, 1, {{-989, -1, 2}}},
    };
    fwCerts chain = p.chain();
    const char *points[] = {kRootPoint, kCa1Point, kCa2Point};
    const char *cas[] = {"root", "ca1", "ca2"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        for (int i = 0; i < c.cached; ++i)
            cache(p.crl(cas[i]), points[i], *root);
        kit.by_point = c.points;
        fwCRLs list(4);
        int level = 7;
        EXPECT_EQ(fwFetchCRLChain_e(nullptr, root.get(), &chain, &list, 0, &level, record_collected,
                                    &collected, nullptr, c.timeout_ms),
                  c.rc);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(list.Count(), c.listed);
        EXPECT_TRUE(collected.empty());
        wait_collected(c.callbacks.size());
        kit.release_held();
        drain();
        EXPECT_EQ(collected, c.callbacks);
        collected.clear();
        fwCRLCache_Flush();
    }
}

TEST_F(CrlChainFetchTest, TheAsynchronousEntryAlwaysAnswersThroughItsCallback)
{
    RevPki &p = pki();
    fwCerts chain = p.chain();
    RootPtr root = rev_root();
    cache(p.crl("root"), kRootPoint, *root);
    cache(p.crl("ca1"), kCa1Point, *root);
    cache(p.crl("ca2"), kCa2Point, *root);
    // Known at once, in either CRL mode: one answer on a later turn.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ValidateParams params;
        params.Set_crl_validation(mode);
        EXPECT_EQ(
            fwFetchCRLChainA_e(nullptr, root.get(), &chain, 0, record_collected, &collected, &params, 1000),
            -1);
        EXPECT_TRUE(collected.empty());
        wait_collected(1);
        EXPECT_EQ(collected, (std::vector<Collected>{{0, -1, 3}}));
        collected.clear();
    }
    EXPECT_EQ(fwFetchCRLChainA_e(nullptr, root.get(), &chain, 0, nullptr, nullptr, nullptr, 1000), -1000);
}

TEST_F(CrlChainFetchTest, WithoutGraceFirstThenWithTheCallersGrace)
{
    RevPki &p = pki();
    fwCerts chain = p.chain();
    // ca2's CRL ran out 4000 s ago: stale without grace, good with an
    // hour and a half of it.
    struct {
        const char *what;
        int end_grace;
        std::vector<Collected> callbacks;
        int fetches; // of ca2's CRL
    } cases[] = {
        {"the caller's grace takes the CRL", 5400, {{0, -1, 3}}, 2},
        {"no grace either time", 0, {{-984, 0, 2}}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RootPtr root = rev_root();
        cache(p.crl("root"), kRootPoint, *root);
        cache(p.crl("ca1"), kCa1Point, *root);
        kit.by_point = {{kCa2Point, {Behaviour::LATER, {p.crl("ca2", {}, -4000)}}}};
        kit.starts = 0;
        ValidateParams params;
        params.Set_crl_end_grace(c.end_grace);
        fwCRLs list(4);
        int level = 7;
        EXPECT_EQ(fwFetchCRLChain_no_grace(root.get(), &chain, &list, 0, &level, record_collected, &collected,
                                           &params, 1000),
                  -1);
        wait_collected(c.callbacks.size());
        EXPECT_EQ(collected, c.callbacks);
        EXPECT_EQ(kit.starts, c.fetches);
        collected.clear();
        fwCRLCache_Flush();
    }
}

} // namespace
