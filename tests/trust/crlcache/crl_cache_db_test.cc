// The bridge to the CRL store on disk, in a directory of the test's own:
// what the main cache stores reaches the disk with its expiry, what it
// does not store never does, and the store's upkeep calls reach the same
// store.
#include <gtest/gtest.h>

#include "runtime/os/os_hvdir.h"
#include "support/captured_lines.h"
#include "support/temp_dir.h"
#include "trust/crlcache/crl_cache_test_support.h"

namespace {

class CrlCacheDisk : public CrlCacheTest {
protected:
    void SetUp() override
    {
        CrlCacheTest::SetUp();
        set_hv_temp_dir(locks.path().c_str());
        ASSERT_EQ(fwCRLCache_set_dbpath(base.path().c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(remove_crl_cache_db(), 0);
        CrlCacheTest::TearDown();
    }

    // The thisUpdate of the CRL on disk for the leaf's point at the time,
    // with its expiry; 0 when there is none.
    long on_disk(long at, long *expiry = nullptr)
    {
        long until = 0;
        fwPKobjPtr<fwCRL> crl = fwCRLCache__db().Get(&leaf_point, kRootName, at, &until);
        if (expiry != nullptr)
            *expiry = until;
        return crl ? crl->thisUpdate() : 0;
    }

    TempDir base, locks;
};

TEST_F(CrlCacheDisk, MainCachePutReachesTheDiskTillItsExpiry)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    CapturedLines lines;
    EXPECT_EQ(fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600), 1);
    long expiry = 0;
    EXPECT_EQ(on_disk(kNow, &expiry), kNow - 3600);
    EXPECT_EQ(expiry, kNow + 3600);
    EXPECT_EQ(on_disk(kNow + 3600), 0) << "expired";
    EXPECT_TRUE(lines.has(std::string("fwCRLCache_Put: Put CRL (") + kLeafPoint +
                          ") in the memory cache - timeout 3600, crl_to 3600"));
    EXPECT_TRUE(lines.has("fwCRLCache_Put: Put CRL in the FDB file till Tue Jan 1 01:00:00 2030"));
}

TEST_F(CrlCacheDisk, NothingStoredWithATimeOutOfZeroOrWithoutIssuer)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    EXPECT_EQ(fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 0), 0);
    EXPECT_EQ(Cache_NumElem(fwCRLCache_MainCache()), 0);
    EXPECT_EQ(fwCRLCache_Put(crl.get(), &leaf_point, nullptr, params, 3600), 1);
    EXPECT_EQ(on_disk(kNow), 0);
}

TEST_F(CrlCacheDisk, PushedCrlReachesTheDiskOnlyWhenALookupMovesIt)
{
    CachePki &pki = CachePki::get();
    ValidateParams params;
    CrlPtr crl = root_crl({.points = {kLeafPoint}});
    fwCRLCache_Push(crl.get(), params, 3600);
    EXPECT_EQ(on_disk(kNow), 0);
    long expiry = 0;
    int reason = 0;
    CrlPtr found(fwCRLCache_Get_from_dp(&leaf_point, pki.leaf.get(), pki.root.get(), 0, kRootName, 1800,
                                        params, &expiry, &reason));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(on_disk(kNow, &expiry), kNow - 3600);
    EXPECT_EQ(expiry, kNow + 1800);
}

TEST_F(CrlCacheDisk, DelFromCachesRemovesTheRecord)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600);
    fwCRLCache_DelFromCaches(&leaf_point, kRootName);
    EXPECT_EQ(on_disk(kNow), 0);
    EXPECT_EQ(Cache_NumElem(fwCRLCache_MainCache()), 0);
}

TEST_F(CrlCacheDisk, GarbageCollectorDropsRecordsExpiredOnTheValidationClock)
{
    ValidateParams params;
    CrlPtr crl = root_crl({});
    fwCRLCache_Put(crl.get(), &leaf_point, kRootName, params, 3600);
    // Still current an instant before its expiry, whatever the wall clock
    // says of a time years ahead.
    now = kNow + 3599;
    crl_db_garbage_collector();
    ASSERT_NE(on_disk(kNow), 0);
    now = kNow + 3600;
    crl_db_garbage_collector();
    EXPECT_EQ(on_disk(kNow), 0);
}

TEST_F(CrlCacheDisk, OlderStoreNamesAreRefused)
{
    CapturedLines lines;
    EXPECT_EQ(fwCRLCache_set_ndbpath(base.path().c_str()), -1);
    crl_ndb_cache_garbage_collector();
    EXPECT_TRUE(
        lines.has("fwCRLCache_set_ndbpath: Don't use this function use fwCRLCache_set_dbpath istead"));
    EXPECT_TRUE(lines.has(
        "crl_ndb_cache_garbage_collector: Don't use this function use crl_db_garbage_collector instead"));
}

} // namespace
