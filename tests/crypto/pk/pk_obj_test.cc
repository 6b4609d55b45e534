// Reference counts of key objects: holders share one handle, the last
// release destroys it, and the class-wide lock only changes who may count.
#include "crypto/pk/fwPKobj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/pk/internal/pk_test_seam.h"
#include "crypto/pk/test_key.h"

namespace {

class PKobj : public ::testing::Test {
protected:
    // Another test's worker pool may have switched the class lock on.
    void SetUp() override { fwPKobj__drop_mutex(); }
    void TearDown() override { fwPKobj__drop_mutex(); }

    DebugLines lines;
    int destroyed = 0;
};

TEST_F(PKobj, LastReleaseDestroysOnce)
{
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "with the class-wide lock" : "without a lock");
        if (locked) {
            ASSERT_EQ(fwPKobj::UseMutex(), 0);
        }
        destroyed = 0;
        fwPubKey *key = new_test_key(&destroyed);
        fwSavePKobj(key);
        fwSavePubKey(key);
        fwFreePKobj(key);
        fwFreePubKey(key);
        EXPECT_EQ(destroyed, 0) << "one holder is left";
        fwFreePKobj(key);
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_FALSE(lines.has("refcount")) << "the counts never went wrong";
}

// Threads without the key-task pool and without the class-wide lock: each
// holds one reference of its own and takes and drops more at once; the last
// release, on whichever thread ends last, destroys the key once.
TEST_F(PKobj, ThreadsShareAKeyAndTheLastReleaseDestroysIt)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    fwPubKey *key = new_test_key(&destroyed);
    for (int t = 0; t < kThreads; ++t)
        fwSavePubKey(key);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                fwSavePKobj(key);
                fwFreePKobj(key);
            }
            fwFreePubKey(key);
        });
    }
    fwFreePubKey(key);
    EXPECT_EQ(destroyed, 0) << "the threads still hold it";
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(fwPKobj::UsingMutex());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(lines.has("refcount")) << "no count went wrong";
}

TEST_F(PKobj, ReleaseOfALoweredCountReportsAndDestroys)
{
    fwPubKey *key = new_test_key(&destroyed);
    EXPECT_EQ(key->DecRef(), 0);
    fwFreePKobj(key);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(lines.has("fwFreePKobj: negative reference count -1"));
    EXPECT_TRUE(lines.has("fwPKobj_imp::~fwPKobj_imp: non zero refcount"));
}

TEST_F(PKobj, HandleDeletedDirectlyTakesItsImplementation)
{
    fwPubKey *key = new_test_key(&destroyed);
    key->IncRef();
    EXPECT_EQ(key->DecRef(), 1) << "IncRef and DecRef change the count only";
    delete key;
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(lines.has("non zero refcount")) << "a count of 1 is the handle's own";

    fwPKobj *bare = new fwPKobj;
    fwFreePKobj(bare);
}

// A shared owner holds a reference of its own: the caller's survives it,
// and the object goes only when both are dropped.
TEST_F(PKobj, SharedOwnerTakesAReferenceOfItsOwn)
{
    fwPubKey *key = new_test_key(&destroyed);
    {
        fwPKobjPtr<fwPubKey> shared = fwSharePKobj(key);
        EXPECT_EQ(shared.get(), key);
    }
    EXPECT_EQ(destroyed, 0) << "the caller's reference is left";
    fwPKobjPtr<fwPubKey> last(key);
    last.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(fwSharePKobj<fwPubKey>(nullptr), nullptr);
    EXPECT_FALSE(lines.has("refcount")) << "the counts never went wrong";
}

TEST_F(PKobj, NullHandlesAreIgnored)
{
    fwSavePKobj(nullptr);
    fwFreePKobj(nullptr);
    fwSavePubKey(nullptr);
    fwFreePubKey(nullptr);
    EXPECT_FALSE(lines.has("fwFreePKobj"));
}

TEST_F(PKobj, ClassLockIsMadeOnceAndIsRecursive)
{
    EXPECT_FALSE(fwPKobj::UsingMutex());
    fwPKobj::Lock();
    fwPKobj::Unlock();
    ASSERT_EQ(fwPKobj::UseMutex(), 0);
    EXPECT_TRUE(fwPKobj::UsingMutex());
    EXPECT_EQ(fwPKobj::UseMutex(), 0) << "a second call keeps the lock";
    fwPKobj::Lock();
    fwPKobj::Lock();
    fwPKobj::Unlock();
    fwPKobj::Unlock();
    EXPECT_FALSE(lines.has("Failed to"));
    fwPKobj::Unlock();
    EXPECT_TRUE(lines.has("fwPKobj_imp::Unlock: Failed to Unlock Mutex")) << "an unlock without the lock";
}

} // namespace
