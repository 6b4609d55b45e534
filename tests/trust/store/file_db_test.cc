// The record store as objects: which operations take the named lock, what
// a store that could not open or lock does, the iterators, and two
// processes writing and reading one key at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "base/util/secret_bytes.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/thread/mt_mutex.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"
#include "trust/store/FileDB.h"

namespace {

std::string record(FileDB &db, const char *key)
{
    unsigned char *buf = nullptr;
    int len = db.Get(key, &buf);
    if (len < 0)
        return "<none>";
    std::string text(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
    free(buf);
    return text;
}

// Whether another holder of the lock's name finds it taken: a second handle
// of a file-locked mutex is excluded even within this process.
bool lock_is_held(const FileDB &db)
{
    MtMutex *other = MtMutexCreateRecursive(db.Locker()->Name());
    if (other == nullptr)
        return false;
    int rc = MtMutexTryLock(other);
    if (rc == 0)
        MtMutexUnLock(other);
    MtMutexDestroy(other);
    return rc == 1;
}

class FileDBTest : public testing::Test {
protected:
    void SetUp() override { set_hv_temp_dir(locks.path().c_str()); }
    std::string name() const { return dir.file("store"); }

    TempDir dir;
    TempDir locks;
};

TEST_F(FileDBTest, OneLockPerDirectoryNamedWithoutSeparators)
{
    FileDB a(name().c_str(), "1");
    FileDB_Safe b(name().c_str(), "1");
    ASSERT_NE(a.Locker(), nullptr);
    std::string lock = a.Locker()->Name();
    std::string expected = dir.path() + "/store_1";
    std::replace(expected.begin(), expected.end(), '/', '_');
    EXPECT_EQ(lock, expected);

    ASSERT_EQ(a.Lock(), 0);
    EXPECT_EQ(access(locks.file("HVX_mutex::" + lock).c_str(), F_OK), 0);
    EXPECT_TRUE(lock_is_held(a));
    // Recursive: the holder's own locked calls go through.
    EXPECT_EQ(a.Lock(), 0);
    EXPECT_EQ(a.Unlock(), 0);
    EXPECT_TRUE(lock_is_held(a));
    EXPECT_EQ(a.Unlock(), 0);
    EXPECT_FALSE(lock_is_held(a));
    EXPECT_EQ(b.Unlock(), -1) << "no mutex before the first lock";
}

TEST_F(FileDBTest, LockedClassesFailWithoutTheirLockAndPlainOnesDoNot)
{
    // No lock directory: the named mutex cannot be made.
    set_hv_temp_dir(dir.file("no_such_dir").c_str());
    FileDB plain(name().c_str(), "1");
    FileDB_WriteSafe write_safe(name().c_str(), "1");
    FileDB_Safe safe(name().c_str(), "1");
    ASSERT_EQ(plain.Store("k", "v", 1), 0);

    EXPECT_EQ(write_safe.Store("k", "w", 1), -1);
    EXPECT_EQ(write_safe.Remove("k"), -1);
    EXPECT_EQ(record(write_safe, "k"), "v") << "reads take no lock";
    EXPECT_EQ(safe.Store("k", "w", 1), -1);
    EXPECT_EQ(record(safe, "k"), "<none>");
    hvSecret held;
    EXPECT_EQ(safe.GetSecret("k", held), -1);
    EXPECT_EQ(write_safe.GetSecret("k", held), 1);
    EXPECT_EQ(plain.Destroy(), -1);
    EXPECT_EQ(record(plain, "k"), "v");
    // The failure to make the mutex is kept, even once the directory exists.
    set_hv_temp_dir(locks.path().c_str());
    EXPECT_EQ(safe.Lock(), -1);

    FileDB_Safe fresh(name().c_str(), "1");
    EXPECT_EQ(fresh.Store("k", "x", 1), 0);
    EXPECT_EQ(record(fresh, "k"), "x");
    EXPECT_EQ(fresh.Remove("k"), 0);
    EXPECT_EQ(record(fresh, "k"), "<none>");
}

TEST_F(FileDBTest, AStoreThatDidNotOpenFailsEverything)
{
    FileDB_Safe db(dir.file("missing/store").c_str(), "1");
    unsigned char *buf = nullptr;
    EXPECT_EQ(db.Handle(), nullptr);
    EXPECT_EQ(db.Store("k", "v", 1), -1);
    EXPECT_EQ(db.Get("k", &buf), -1);
    EXPECT_EQ(buf, nullptr);
    hvSecret held;
    EXPECT_EQ(db.GetSecret("k", held), -1);
    EXPECT_EQ(db.Remove("k"), -1);
    EXPECT_EQ(db.Lock(), -1);
    EXPECT_EQ(db.Destroy(), -1);
    FileDB_Iter iter(&db);
    EXPECT_EQ(iter.Next(), nullptr);
}

// A secret record is read into the caller's holder and nowhere else: no
// storage of its size goes before the holder does, and then it goes wiped.
TEST_F(FileDBTest, SecretReadsFillOnlyTheCallersHolder)
{
    const std::string value(77, 'm');
    FileDB plain(name().c_str(), "1");
    FileDB_Safe safe(name().c_str(), "1");
    ASSERT_EQ(plain.Store("k", value.data(), int(value.size())), 0);
    for (FileDB *db : {&plain, static_cast<FileDB *>(&safe)}) {
        SCOPED_TRACE(db == &plain ? "plain" : "safe");
        SecretWatch watch;
        hvSecret held(3);
        ASSERT_EQ(db->GetSecret("k", held), int(value.size()));
        EXPECT_EQ(std::string(held.chars(), held.size()), value);
        EXPECT_EQ(watch.count(value.size()), 0u) << "a copy went before the holder";
        held.clear();
        EXPECT_EQ(watch.count(value.size()), 1u);
        EXPECT_EQ(watch.unwiped(value.size()), 0u);
        held.reset(3);
        EXPECT_EQ(db->GetSecret("missing", held), -1);
        EXPECT_TRUE(held.empty());
    }
}

TEST_F(FileDBTest, DestroyRemovesTheDirectoryAndLeavesAHandle)
{
    FileDB_Safe db(name().c_str(), "1");
    ASSERT_EQ(db.Store("k", "v", 1), 0);
    EXPECT_EQ(db.Destroy(), 0);
    EXPECT_EQ(access(dir.file("store_1").c_str(), F_OK), -1);
    EXPECT_EQ(record(db, "k"), "<none>");
    EXPECT_EQ(db.Store("k", "v", 1), -1);
    EXPECT_FALSE(lock_is_held(db));
}

TEST_F(FileDBTest, IteratorsWalkOnceAndTheSafeOneHoldsTheLockUntilDestroy)
{
    FileDB db(name().c_str(), "1");
    ASSERT_EQ(db.Store("a", "1", 1), 0);
    ASSERT_EQ(db.Store("b", "2", 1), 0);
    {
        FileDB_Iter iter(&db);
        std::set<std::string> seen;
        while (const char *key = iter.Next())
            seen.insert(key);
        EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
        iter.Destroy();
        EXPECT_EQ(iter.Next(), nullptr) << "no new walk after Destroy";
    }

    // A lock the caller holds around the walk is still held after it: the
    // iterator releases only its own level, once, however often it ends.
    ASSERT_EQ(db.Lock(), 0);
    {
        FileDB_SafeIter iter(&db);
        EXPECT_NE(iter.Next(), nullptr);
        iter.Destroy();
        iter.Destroy();
        EXPECT_TRUE(lock_is_held(db));
    }
    EXPECT_TRUE(lock_is_held(db));
    ASSERT_EQ(db.Unlock(), 0);
    {
        FileDB_SafeIter iter(&db);
        EXPECT_TRUE(lock_is_held(db));
    }
    EXPECT_FALSE(lock_is_held(db));

    // Refused the lock, the safe iterator yields nothing.
    set_hv_temp_dir(dir.file("no_such_dir").c_str());
    FileDB unlockable(name().c_str(), "1");
    FileDB_SafeIter refused(&unlockable);
    EXPECT_EQ(refused.Next(), nullptr);
}

// Two processes store their own record under one key and read the key back
// as fast as they can; each read must be one of the two records whole.
TEST_F(FileDBTest, TwoProcessesOnOneKeyNeverSeeAPartialRecord)
{
    const std::string records[2] = {std::string(3000, 'a'), std::string(70000, 'b')};
    auto hammer = [&](int me) {
        FileDB db(name().c_str(), "1");
        for (int i = 0; i < 400; ++i) {
            if (db.Store("shared", records[me].data(), static_cast<int>(records[me].size())) != 0)
                return 2;
            std::string got = record(db, "shared");
            if (got != records[0] && got != records[1])
                return 1;
        }
        return 0;
    };
    pid_t pids[2];
    for (int me = 0; me < 2; ++me) {
        pids[me] = fork();
        ASSERT_GE(pids[me], 0);
        if (pids[me] == 0)
            _exit(hammer(me));
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a partial record was read, 2: a store failed";
    }
}

} // namespace
