/*
 * Exercises the mutex layer: which name and flag combinations yield which kind of mutex, where
 * lock files go, their mode, and refusal of links, FIFOs and overlong names, recursive depth
 * bookkeeping, try-lock from other threads and forked children, the error-checking and
 * machine-wide variants, and the process-wide critical section and id counter. Try-lock returns 0
 * when it takes the mutex and 1 when it is busy. Exclusion across threads is checked with
 * try_from_other_thread and across processes with in_child, which runs a check in a forked child.
 */
#include "runtime/thread/mt_mutex.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "runtime/os/os_hvdir.h"
#include "support/temp_dir.h"

namespace {

// Runs fn in a forked child and returns its exit status.
template <typename Fn> int in_child(Fn fn)
{
    // The child leaves through _exit so that it runs no atexit handlers and flushes nothing of the
    // parent's test run; fn's result becomes the exit status, which keeps only its low 8 bits, and
    // a child that did not exit normally reports -1.
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int try_from_other_thread(MtMutex *m)
{
    // -2 shows the thread never ran. The try happens in another thread because a recursive owner
    // may take its own mutex again; a successful try is undone so the caller's state is unchanged.
    int rc = -2;
    std::thread([&] {
        rc = MtMutexTryLock(m);
        if (rc == 0)
            MtMutexUnLock(m);
    }).join();
    return rc;
}

TEST(MtMutex, CreationFlagsAndNames)
{
    TempDir dir;
    struct Case {
        const char *name;
        int flags;
        bool made;
        int kind;
    } cases[] = {
        {"x", MT_MUTEX_FILE_LOCKED | MT_MUTEX_MACHINE_WIDE, false, 0},
        {nullptr, MT_MUTEX_FILE_LOCKED, false, 0},
        {nullptr, MT_MUTEX_MACHINE_WIDE, false, 0},
        {nullptr, 0, true, MT_MUTEX_IN_PROCESS},
        {"plain", 0, true, MT_MUTEX_IN_PROCESS},
        {"x", MT_MUTEX_FILE_LOCKED, true, MT_MUTEX_FILE},
    };
    for (const Case &c : cases) {
        MtMutex *m = MtMutexCreateInPathWithName(c.name, dir.path().c_str(), c.flags);
        EXPECT_EQ(m != nullptr, c.made) << (c.name ? c.name : "(null)") << " flags " << c.flags;
        if (m != nullptr) {
            EXPECT_EQ(m->kind, c.kind);
            // Only a file-kind mutex holds an open lock descriptor.
            EXPECT_EQ(m->lock_fd >= 0, c.kind == MT_MUTEX_FILE);
        }
        // When creation failed this passes a null pointer.
        MtMutexDestroy(m);
    }
    MtMutex *m = MtMutexCreate(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, MT_MUTEX_IN_PROCESS);
    EXPECT_EQ(m->name, nullptr);
    MtMutexDestroy(m);
}

TEST(MtMutex, NamedLockFileIsMode0660AndOutlivesTheMutex)
{
    TempDir dir;
    // A 077 umask would strip the group bits, so finding 0660 shows the layer sets them whatever
    // the creator's umask.
    mode_t old_mask = umask(077);
    MtMutex *m = MtMutexCreateInPath("x", dir.path().c_str());
    umask(old_mask);
    ASSERT_NE(m, nullptr);
    // The lock file is the name prefixed with "HVX_mutex::" inside the given directory.
    std::string path = dir.file("HVX_mutex::x");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(m->kind, MT_MUTEX_FILE);
    MtMutexDestroy(m);
    // Destroying the mutex leaves its lock file in place.
    EXPECT_EQ(stat(path.c_str(), &st), 0);

    // A second creator reuses the file.
    MtMutex *again = MtMutexCreateInPath("x", dir.path().c_str());
    EXPECT_NE(again, nullptr);
    MtMutexDestroy(again);
}

TEST(MtMutex, RefusesOverlongPathsLinksAndForeignFiles)
{
    TempDir dir;
    // 260 characters in the name make the lock-file path too long.
    std::string long_name(260, 'n');
    EXPECT_EQ(MtMutexCreateInPath(long_name.c_str(), dir.path().c_str()), nullptr);

    std::string target = dir.file("target");
    // A dangling link sits where the lock file would go; the target must not exist afterwards, so
    // creation neither followed the link nor created through it.
    ASSERT_EQ(symlink(target.c_str(), dir.file("HVX_mutex::link").c_str()), 0);
    EXPECT_EQ(MtMutexCreateInPath("link", dir.path().c_str()), nullptr);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";

    // A FIFO in the lock file's place is refused too.
    ASSERT_EQ(mkfifo(dir.file("HVX_mutex::fifo").c_str(), 0600), 0);
    EXPECT_EQ(MtMutexCreateInPath("fifo", dir.path().c_str()), nullptr);
}

TEST(MtMutex, DirectoriesOfTheCreators)
{
    TempDir dir;
    // The machine-level creator uses the directory set here, while the TBN creators need TBN_HVDIR
    // and fail without it.
    set_hv_temp_dir(dir.path().c_str());
    unsetenv("TBN_HVDIR");
    EXPECT_EQ(MtMutexCreateTBN("t"), nullptr);
    EXPECT_EQ(MtMutexCreateRecursiveTBN("t"), nullptr);
    MtMutex *m = MtMutexCreateMachineLevel("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(access(dir.file("HVX_mutex::m").c_str(), F_OK), 0);
    MtMutexDestroy(m);

    TempDir tbn;
    // With TBN_HVDIR set, the lock file goes into its tmp subdirectory, made here first; the
    // variable is unset again at once so other tests do not see it.
    ASSERT_EQ(mkdir((tbn.path() + "/tmp").c_str(), 0700), 0);
    setenv("TBN_HVDIR", tbn.path().c_str(), 1);
    m = MtMutexCreateRecursiveTBN("t");
    unsetenv("TBN_HVDIR");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->recursive, 1);
    EXPECT_EQ(access((tbn.path() + "/tmp/HVX_mutex::t").c_str(), F_OK), 0);
    MtMutexDestroy(m);
}

TEST(MtMutex, RecursiveLockAndUnlockSequences)
{
    TempDir dir;
    MtMutex *in_process = MtMutexCreateRecursive(nullptr);
    MtMutex *file_locked = MtMutexCreateRecursiveInPath("r", dir.path().c_str());
    for (MtMutex *m : {in_process, file_locked}) {
        ASSERT_NE(m, nullptr);
        // Each step gives an operation with its expected result and the depth after it: try-lock
        // by the owner nests like a lock, and an unlock at depth 0 returns -1 and leaves the depth
        // at 0. At step 1 (depth 2) another thread must find the mutex busy, and once all steps
        // are done it must find it free.
        struct Step {
            int (*op)(MtMutex *);
            int result;
            int depth;
        } steps[] = {
            {MtMutexLock, 0, 1},   {MtMutexLock, 0, 2},   {MtMutexTryLock, 0, 3}, {MtMutexUnLock, 0, 2},
            {MtMutexUnLock, 0, 1}, {MtMutexUnLock, 0, 0}, {MtMutexUnLock, -1, 0},
        };
        int i = 0;
        for (const Step &s : steps) {
            EXPECT_EQ(s.op(m), s.result) << "step " << i;
            EXPECT_EQ(m->depth, s.depth) << "step " << i;
            if (i == 1) {
                EXPECT_EQ(try_from_other_thread(m), 1);
            }
            ++i;
        }
        EXPECT_EQ(try_from_other_thread(m), 0);
        MtMutexDestroy(m);
    }
}

TEST(MtMutex, RecursiveUnlockByAnotherThreadChangesNothing)
{
    MtMutex *m = MtMutexCreateRecursive(nullptr);
    ASSERT_EQ(MtMutexLock(m), 0);
    int rc = 0;
    // An unlock from a thread that does not own the mutex returns -1 and leaves the depth at 1.
    std::thread([&] { rc = MtMutexUnLock(m); }).join();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(m->depth, 1);
    EXPECT_EQ(MtMutexUnLock(m), 0);
    MtMutexDestroy(m);
}

TEST(MtMutex, PlainResultsAndBusyTry)
{
    MtMutex *m = MtMutexCreate(nullptr);
    EXPECT_EQ(MtMutexTryLock(m), 0);
    EXPECT_EQ(try_from_other_thread(m), 1);
    EXPECT_EQ(MtMutexUnLock(m), 0);
    EXPECT_EQ(try_from_other_thread(m), 0);
    // A null mutex makes lock and unlock return -1.
    EXPECT_EQ(MtMutexLock(nullptr), -1);
    EXPECT_EQ(MtMutexUnLock(nullptr), -1);
    MtMutexDestroy(m);

    // Error-checking mutex: a second lock by its owner returns -1 with MT_LOCK_DEADLOCK rather
    // than blocking.
    MtMutex *checked = MtMutexCreateInPathWithName(nullptr, nullptr, MT_MUTEX_ERRORCHECK);
    int state = -1;
    EXPECT_EQ(MtMutexLockEx(checked, &state), 0);
    EXPECT_EQ(state, MT_LOCK_OK);
    EXPECT_EQ(MtMutexLockEx(checked, &state), -1);
    EXPECT_EQ(state, MT_LOCK_DEADLOCK);
    EXPECT_EQ(MtMutexUnLock(checked), 0);
    MtMutexDestroy(checked);
}

TEST(MtMutex, FileLockExcludesAForkedChild)
{
    TempDir dir;
    MtMutex *m = MtMutexCreateInPath("cross", dir.path().c_str());
    ASSERT_NE(m, nullptr);
    // The child opens its own handle on the same lock file and maps any result other than 0 or 1
    // to 9, so the exit status tells them apart; expected results are free, busy while the parent
    // holds it, then free.
    auto child_try = [&] {
        return in_child([&] {
            MtMutex *c = MtMutexCreateInPath("cross", dir.path().c_str());
            int rc = MtMutexTryLock(c);
            if (rc == 0)
                MtMutexUnLock(c);
            return rc == 1 ? 1 : rc == 0 ? 0 : 9;
        });
    };
    EXPECT_EQ(child_try(), 0);
    ASSERT_EQ(MtMutexLock(m), 0);
    EXPECT_EQ(child_try(), 1);
    ASSERT_EQ(MtMutexUnLock(m), 0);
    EXPECT_EQ(child_try(), 0);
    MtMutexDestroy(m);
}

TEST(MtMutex, TwoHandlesOfOneNameInOneProcessExcludeEachOther)
{
    TempDir dir;
    MtMutex *a = MtMutexCreateInPath("same", dir.path().c_str());
    MtMutex *b = MtMutexCreateInPath("same", dir.path().c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(MtMutexLock(a), 0);
    // Two handles on one name exclude each other even inside one process.
    EXPECT_EQ(MtMutexTryLock(b), 1);
    // Closing the other handle's file must not release a's lock.
    MtMutexDestroy(b);
    // A fresh child still finds the mutex busy, so a's lock survived the closing of b.
    int child = in_child([&] {
        MtMutex *c = MtMutexCreateInPath("same", dir.path().c_str());
        return MtMutexTryLock(c) == 1 ? 1 : 0;
    });
    EXPECT_EQ(child, 1);
    EXPECT_EQ(MtMutexUnLock(a), 0);
    MtMutexDestroy(a);
}

TEST(MtMutex, MachineWideMutexRecoversFromADeadOwner)
{
    TempDir dir;
    // The machine-wide kind lives in System V shared memory with no lock descriptor; its key is
    // computed from the lock file's path so that the segment can be removed at the end.
    MtMutex *m = MtMutexCreateInPathWithName("robust", dir.path().c_str(), MT_MUTEX_MACHINE_WIDE);
    if (m == nullptr)
        GTEST_SKIP() << "System V shared memory is not available";
    EXPECT_EQ(m->kind, MT_MUTEX_SHARED);
    EXPECT_EQ(m->lock_fd, -1);
    key_t key = ftok(dir.file("HVX_mutex::robust").c_str(), 0);

    int child = in_child([&] {
        MtMutex *c = MtMutexCreateInPathWithName("robust", dir.path().c_str(), MT_MUTEX_MACHINE_WIDE);
        // The child takes the mutex and exits without unlocking it.
        return (c != nullptr && MtMutexLock(c) == 0) ? 0 : 9; // dies holding it
    });
    EXPECT_EQ(child, 0);
    int state = -1;
    // The parent's try takes the mutex after the dead owner and reports MT_LOCK_OWNER_DIED; once
    // unlocked, a normal lock reports MT_LOCK_OK.
    EXPECT_EQ(MtMutexTryLockEx(m, &state), 0) << "the robust mutex was not recovered";
    EXPECT_EQ(state, MT_LOCK_OWNER_DIED);
    MtMutexUnLock(m);
    EXPECT_EQ(MtMutexLockEx(m, &state), 0);
    EXPECT_EQ(state, MT_LOCK_OK);
    // A child using the inherited handle finds the mutex held by the parent.
    EXPECT_EQ(in_child([&] { return MtMutexTryLock(m); }), 1);
    MtMutexUnLock(m);
    MtMutexDestroy(m);
    // Removes the shared memory segment, which would otherwise outlast the test.
    shmctl(shmget(key, 0, 0), IPC_RMID, nullptr);
}

TEST(MtMutex, CriticalSectionNestsAndUniqueIdsCountUp)
{
    // Critical sections nest, and ending one more than was begun returns -1.
    EXPECT_EQ(MtBeginCS(), 0);
    EXPECT_EQ(MtBeginCS(), 0);
    EXPECT_EQ(MtEndCS(), 0);
    EXPECT_EQ(MtEndCS(), 0);
    EXPECT_EQ(MtEndCS(), -1);

    // A null out pointer returns -1; otherwise each id is one more than the last and is both
    // returned and stored.
    EXPECT_EQ(MtGetUniqID(nullptr), -1);
    int out = -1;
    int first = MtGetUniqID(&out);
    EXPECT_EQ(out, first);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(MtGetUniqID(&out), first + i);
        EXPECT_EQ(out, first + i);
    }
    EXPECT_EQ(MtIntMutexLock(), 0);
    EXPECT_EQ(MtIntMutexUnLock(), 0);
}

} // namespace
