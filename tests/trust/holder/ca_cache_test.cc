/*
 * Tests the trust holder's in-memory CA caches: the identity that keys them, a root-CA cache, and
 * a CA-certificate cache with a size limit and a time-out. Identities order their subject texts
 * byte by byte, so two names that compare equal as names but differ in letter case become separate
 * entries. The certificates come from a set made once and shared by all tests. Only the expiry
 * test swaps the caches' time source for a fake clock that the test sets by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/container/internal/cache_clock.h"
#include "trust/holder/CA_Cache.h"
#include "trust/holder/holder_test_support.h"

namespace {

// Five CA certificates of distinct subjects, and two whose subjects differ
// only in letter case, made once.
struct CacheCerts {
    std::vector<Bytes> cas;
    Bytes upper, lower;
    CacheCerts()
    {
        for (const char *cn :
             {"/CN=Cache CA 1", "/CN=Cache CA 2", "/CN=Cache CA 3", "/CN=Cache CA 4", "/CN=Cache CA 5"})
            cas.push_back(HolderPki::self_signed(cn));
        upper = HolderPki::self_signed("/CN=Case CA");
        lower = HolderPki::self_signed("/CN=case ca");
    }
    // Built on the first call and never freed, so every test in the process shares the same
    // certificates.
    static const CacheCerts &get()
    {
        static const CacheCerts *certs = new CacheCerts;
        return *certs;
    }
};

// The time the fake source reports; a test sets it before each step it checks.
int64_t g_now = 1000;
int64_t fake_now()
{
    return g_now;
}

// Installs fake_now as the caches' time source for its scope, and resets the source with null when
// it goes out of scope, so later tests do not see the fake time.
class FakeClock {
public:
    FakeClock() { Cache__SetTimeSource(fake_now); }
    ~FakeClock() { Cache__SetTimeSource(nullptr); }
};

// Only the sign of CA_Identity_cmp is checked, folded to -1, 0 or 1 where it is asserted. For
// example "CN=a" sorts after "CN=A" because 'a' is 0x61 and 'A' is 0x41. Equal texts must also
// hash alike.
TEST(HolderCaIdentity, ComparesTextsByteForByte)
{
    struct Case {
        const char *a, *b;
        int order; // sign of the comparison
    } cases[] = {
        {"CN=A", "CN=A", 0},   {"CN=A", "CN=B", -1},
        {"CN=AB", "CN=A", -1}, // the longer one first when the prefix agrees
        {"CN=A", "CN=AB", 1},  {"CN=a", "CN=A", 1},
    };
    for (const Case &c : cases) {
        CA_Identity a{fwDN(c.a)}, b{fwDN(c.b)};
        ASSERT_TRUE(a.IsValid() && b.IsValid()) << c.a;
        int order = CA_Identity_cmp(&a, &b, 0);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        if (c.order == 0) {
            EXPECT_EQ(CA_Identity_hash(&a, 0), CA_Identity_hash(&b, 0));
        }
    }
    CA_Identity a{fwDN("CN=A")};
    // A null on either side compares as -1 and a null hashes to 0. An identity made from an empty
    // or default name is not valid.
    EXPECT_EQ(CA_Identity_cmp(&a, nullptr, 0), -1);
    EXPECT_EQ(CA_Identity_cmp(nullptr, &a, 0), -1);
    EXPECT_EQ(CA_Identity_hash(nullptr, 0), 0u);
    EXPECT_FALSE(CA_Identity{fwDN()}.IsValid());
    EXPECT_FALSE(CA_Identity{fwDN("")}.IsValid());
}

// The cache keeps one entry per subject: adding a root CA of the same subject under another key
// replaces the first entry, and the cache gives up its reference to the one it replaced.
TEST(HolderRootCaCache, SameSubjectReplacesAndDropsTheOldReference)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), rekeyed = shared_cert(pki.root_rekeyed);
    RootCA_Cache cache(4, 0);
    fwRootCA *first = root_ca("first", root.get()).release();
    auto second = root_ca("second", rekeyed.get());
    EXPECT_EQ(cache.Add(first), 0);
    fwSavePKobj(first);
    fwFreePKobj(first);
    EXPECT_EQ(cache.Add(second.get()), 0);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Get(*root->Subject()), second.get());
    // The cache let go of the first one: this is its last reference (the
    // sanitizer tree sees a leak or a double free otherwise).
    fwFreePKobj(first);

    auto bare = root_ca("bare", nullptr);
    // Add needs an object that carries a certificate. Delete answers -2 for an empty name, -1 for
    // a root CA without a certificate, and 0 otherwise, even when nothing was stored under the
    // name.
    EXPECT_EQ(cache.Add(nullptr), -1);
    EXPECT_EQ(cache.Add(bare.get()), -1);
    EXPECT_EQ(cache.Get(fwDN("")), nullptr);
    EXPECT_EQ(cache.Delete(fwDN("")), -2);
    EXPECT_EQ(cache.Delete(bare.get()), -1);
    EXPECT_EQ(cache.Delete(fwDN("CN=Nobody")), 0) << "nothing stored under it";
    EXPECT_EQ(cache.Delete(second.get()), 0);
    EXPECT_EQ(cache.Count(), 0);
}

// With all four slots full, reading the first entry refreshes it. Adding a fifth then evicts the
// second, now the least recently used, and the count stays at four.
TEST(HolderCaCertCache, EvictsTheLeastRecentlyUsed)
{
    const CacheCerts &certs = CacheCerts::get();
    std::vector<Shared<fwCert>> cas;
    for (const Bytes &der : certs.cas)
        cas.push_back(shared_cert(der));
    CA_Cert_Cache cache(4, 0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cache.add_CA_cert(cas[i].get()), 0);
    // Reading the oldest protects it: the second one goes instead.
    EXPECT_EQ(cache.get_CA_cert(*cas[0]->Subject()), cas[0].get());
    EXPECT_EQ(cache.add_CA_cert(cas[4].get()), 0);
    EXPECT_EQ(cache.Count(), 4);
    EXPECT_EQ(cache.get_CA_cert(*cas[1]->Subject()), nullptr);
    for (size_t i : {0, 2, 3, 4})
        EXPECT_EQ(cache.get_CA_cert(*cas[i]->Subject()), cas[i].get()) << i;

    // Deleting goes by subject, whichever certificate is stored under it.
    cache.delete_CA_cert(cas[2].get());
    EXPECT_EQ(cache.get_CA_cert(*cas[2]->Subject()), nullptr);
    // Deleting null changes nothing, so the three entries left are 0, 3 and 4.
    cache.delete_CA_cert(nullptr);
    EXPECT_EQ(cache.add_CA_cert(nullptr), -1);
    EXPECT_EQ(cache.Count(), 3);
}

// With a 60-second time-out, an entry added at 1000 is still found at 1060 and gone at 1061. The
// lookup that finds it expired also removes it, so the count drops to zero.
TEST(HolderCaCertCache, EntriesExpireAfterTheTimeOut)
{
    FakeClock clock;
    const CacheCerts &certs = CacheCerts::get();
    auto ca = shared_cert(certs.cas[0]);
    CA_Cert_Cache cache(4, 60);
    g_now = 1000;
    EXPECT_EQ(cache.add_CA_cert(ca.get()), 0);
    g_now = 1060;
    EXPECT_EQ(cache.get_CA_cert(*ca->Subject()), ca.get());
    g_now = 1061;
    EXPECT_EQ(cache.get_CA_cert(*ca->Subject()), nullptr);
    EXPECT_EQ(cache.Count(), 0);
}

// The two subjects differ only in letter case. Because entries are keyed by text, they take two
// slots, and each lookup returns its own certificate.
TEST(HolderCaCertCache, NamesDifferingInCaseAreTwoEntries)
{
    const CacheCerts &certs = CacheCerts::get();
    auto upper = shared_cert(certs.upper), lower = shared_cert(certs.lower);
    ASSERT_TRUE(*upper->Subject() == *lower->Subject()) << "equal by name comparison";
    CA_Cert_Cache cache(4, 0);
    cache.add_CA_cert(upper.get());
    cache.add_CA_cert(lower.get());
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.get_CA_cert(*upper->Subject()), upper.get());
    EXPECT_EQ(cache.get_CA_cert(*lower->Subject()), lower.get());
}

} // namespace
