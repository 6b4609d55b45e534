/*
 * Exercises the small-object allocator through its public calls and its inspection hooks (block of
 * an element, class list head and tail, full-block count). It checks how sizes map to classes,
 * alignment and segment rules, how blocks move on and off a class list as they fill and empty, the
 * report output, the size limit, the leak-check switch, the global lock and concurrent use, and
 * then the secure memory helpers. All tests share one process-wide allocator state, so each test
 * frees what it takes, and some allow for a block an earlier test left kept for reuse.
 */
#include "runtime/mem/fw_malloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "runtime/mem/internal/fw_malloc_pool.h"
#include "runtime/mem/secure_alloc.h"
#include "runtime/os/os_init.h"

namespace {

// Pointer as an integer, so tests can do alignment and segment arithmetic on it.
uintptr_t addr(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Allocates every element of one fresh block of the class of `size`.
std::vector<void *> fill_one_block(unsigned size)
{
    // The loop watches only the block that served the first request and stops when its nfree
    // reaches zero. The vector then holds every element of that block only if each later request
    // is also served from it, which the tests below rely on.
    std::vector<void *> els{fw_malloc(size)};
    FwMallocBlock *b = fw_malloc__block_of(els[0]);
    while (b->nfree > 0)
        els.push_back(fw_malloc(size));
    return els;
}

void free_all(const std::vector<void *> &els)
{
    for (void *p : els)
        fw_free(p);
}

TEST(FwMalloc, SizeClassesAndAlignment)
{
    struct Case {
        unsigned size;
        int cls;
    } cases[] = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {32, 8}, {33, 9}, {99, 25}, {100, 25}};
    for (const Case &c : cases) {
        void *p = fw_malloc(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(fw_malloc__block_of(p)->cls, c.cls) << c.size;
        EXPECT_EQ(addr(p) % sizeof(void *), 0u) << c.size;
        EXPECT_NE(addr(p) % FW_MALLOC_SEGMENT, 0u) << "an element never starts a segment";
        // Writing the full requested span shows it is usable; size 0 writes nothing.
        memset(p, 0xAB, c.size);
        fw_free(p);
    }
    // Freeing a null pointer must simply return.
    fw_free(nullptr);
}

TEST(FwMalloc, FreeLinksNeverReachIntoNeighbours)
{
    // Four-byte records: freeing one must not touch the next one's bytes.
    std::vector<void *> els = fill_one_block(4);
    for (size_t i = 0; i < els.size(); ++i) {
        // A distinct tag per element shows which neighbour, if any, was overwritten.
        uint32_t v = 0xC0DE0000u + static_cast<uint32_t>(i);
        memcpy(els[i], &v, 4);
    }
    // Freeing every even index leaves each odd element between two freed slots, so any free-list
    // link wider than four bytes would corrupt it.
    for (size_t i = 0; i < els.size(); i += 2)
        fw_free(els[i]);
    for (size_t i = 1; i < els.size(); i += 2) {
        uint32_t v;
        memcpy(&v, els[i], 4);
        EXPECT_EQ(v, 0xC0DE0000u + i) << "element " << i;
    }
    for (size_t i = 1; i < els.size(); i += 2)
        fw_free(els[i]);
}

TEST(FwMalloc, FreshBlockHandsOutItsHighestElementsFirst)
{
    const unsigned size = 80; // class 20
    // Precondition: no partly used class 20 block is on the list.
    ASSERT_EQ(fw_malloc__class_head(20), nullptr);
    // A block that an earlier test emptied may have been kept for reuse and
    // is handed out first; filling it makes the next block a fresh one.
    std::vector<void *> kept = fill_one_block(size);
    std::vector<void *> els = fill_one_block(size);
    FwMallocBlock *b = fw_malloc__block_of(els[0]);
    // The count matches nelem only when the block was fresh.
    EXPECT_EQ(static_cast<int>(els.size()), b->nelem);
    std::vector<void *> sorted = els;
    // Sorted high to low, the first two handed out must be the two highest addresses.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    EXPECT_EQ(els[0], sorted[0]);
    EXPECT_EQ(els[1], sorted[1]);
    EXPECT_LE(addr(els[0]) + 80, addr(b) + FW_MALLOC_CHUNK);
    for (void *p : els) {
        EXPECT_EQ(fw_malloc__block_of(p), b);
        // The first and last byte (offset 79) of each element lie in the same segment.
        EXPECT_EQ(addr(p) / FW_MALLOC_SEGMENT, (addr(p) + 79) / FW_MALLOC_SEGMENT) << "crosses a segment";
    }
    free_all(els);
    free_all(kept);
    EXPECT_EQ(fw_malloc__class_head(20), nullptr) << "an empty block goes back at once";
}

TEST(FwMalloc, FullBlocksLeaveTheListAndComeBackAtTheTail)
{
    const unsigned size = 64; // class 16
    const int cls = 16;
    std::vector<void *> a = fill_one_block(size);
    FwMallocBlock *block_a = fw_malloc__block_of(a[0]);
    // A block with no free element is counted as full and taken off the list, so the head is null.
    EXPECT_EQ(fw_malloc__class_full(cls), 1);
    EXPECT_EQ(fw_malloc__class_head(cls), nullptr);

    // With no partly used block, the next request opens a new one, which becomes the head.
    void *extra = fw_malloc(size);
    FwMallocBlock *block_b = fw_malloc__block_of(extra);
    EXPECT_NE(block_b, block_a);
    EXPECT_EQ(fw_malloc__class_head(cls), block_b);

    // Freeing one element of the full block drops the full count and appends the block behind
    // block_b.
    fw_free(a.back());
    a.pop_back();
    EXPECT_EQ(fw_malloc__class_full(cls), 0);
    EXPECT_EQ(fw_malloc__class_head(cls), block_b);
    EXPECT_EQ(fw_malloc__class_tail(cls), block_a);

    fw_free(extra);
    EXPECT_EQ(fw_malloc__class_head(cls), block_a) << "the emptied block left the list";
    free_all(a);
    EXPECT_EQ(fw_malloc__class_head(cls), nullptr);
    EXPECT_EQ(fw_malloc__class_tail(cls), nullptr);
}

TEST(FwMalloc, EmptiedBlocksLeaveTheListAndOneIsKeptForReuse)
{
    const unsigned size = 56; // class 14
    const int cls = 14;
    std::vector<void *> a = fill_one_block(size);
    void *b_only = fw_malloc(size);
    FwMallocBlock *block_a = fw_malloc__block_of(a[0]);
    FwMallocBlock *block_b = fw_malloc__block_of(b_only);
    free_all(a);
    // block_a emptied and left the list, so block_b is the only entry.
    EXPECT_EQ(fw_malloc__class_head(cls), block_b);
    EXPECT_EQ(fw_malloc__class_tail(cls), block_b) << "the emptied block left the list";
    fw_free(b_only); // a second emptied block goes back to the system
    EXPECT_EQ(fw_malloc__class_head(cls), nullptr);
    EXPECT_EQ(fw_malloc__class_full(cls), 0);
    // block_a was the block kept for reuse, so it serves this request.
    void *again = fw_malloc(size);
    EXPECT_EQ(fw_malloc__block_of(again), block_a) << "the kept block is used first";
    fw_free(again);
}

TEST(FwMalloc, ReportAndUsedElements)
{
    void *p = fw_malloc(44); // class 11
    void *q = fw_malloc(44);
    std::vector<void *> full = fill_one_block(48); // class 12, one full block
    FwMallocBlock *b = fw_malloc__block_of(p);
    testing::internal::CaptureStdout();
    fw_malloc_report();
    std::string report = testing::internal::GetCapturedStdout();
    char expected[200];
    // Two class 11 elements share block b, so its free count is nelem minus 2; a full class 12
    // block shows only its header line, right after class 11's single block line.
    snprintf(expected, sizeof(expected),
             "blocksize 11 nfull is 0\n block %lx free %d used 2\nblocksize 12 nfull is 1\n",
             static_cast<unsigned long>(addr(b)), b->nelem - 2);
    EXPECT_NE(report.find(expected), std::string::npos) << report;

    fw_free(p);
    testing::internal::CaptureStdout();
    // After p is freed, q is the only live element left in block b.
    fw_malloc_printused(b);
    snprintf(expected, sizeof(expected), "used element at %lx\n", static_cast<unsigned long>(addr(q)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    fw_free(q);
    free_all(full);
}

TEST(FwMalloc, OverlargeRequestStopsTheProcess)
{
    // 101 is one above the largest size in the class table.
    EXPECT_DEATH(fw_malloc(101), "fwmalloc too big 101");
}

TEST(FwMalloc, LeakCheckSwitchHandsEverythingToTheSystem)
{
    // The switch is read at start-up: the child is a fresh run of this
    // program with the variable set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("HV_CHECK_LEAKS", "1", 1);
    EXPECT_EXIT(
        {
            void *big = fw_malloc(1000);
            memset(big, 1, 1000);
            fw_free(big);
            exit(purify_is_running() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "HV_CHECK_LEAKS mechanism is on");
    unsetenv("HV_CHECK_LEAKS");
}

TEST(FwMalloc, LockOwnerRunsWithoutLockingAndOthersWait)
{
    std::thread([] {}).join(); // the process now counts as threaded
    // The lock holder's own calls below must not block on the lock it holds.
    ASSERT_EQ(fw_malloc_lock(), 0);
    void *mine = fw_malloc(20);
    std::atomic<bool> done{false};
    std::thread other([&] {
        fw_free(fw_malloc(20));
        done = true;
    });
    // After 50 ms the other thread should still be waiting for the lock; the check depends on
    // timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    fw_free(mine);
    EXPECT_EQ(fw_malloc_unlock(), 0);
    other.join();
    EXPECT_TRUE(done.load());
}

TEST(FwMalloc, ThreadsSharingThePools)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // A per-thread seed makes each thread's sequence repeatable.
            std::mt19937 rng(t);
            std::vector<std::pair<unsigned char *, unsigned>> live;
            for (int i = 0; i < 20000; ++i) {
                // Allocate on two of every three draws while fewer than 300 are live, and always
                // when none are; sizes 0 to 100 reach every class.
                if (live.size() < 300 && (rng() % 3 != 0 || live.empty())) {
                    unsigned size = rng() % 101;
                    auto *p = static_cast<unsigned char *>(fw_malloc(size));
                    // A per-thread fill byte, checked before each free, reveals writes by another
                    // thread into this element.
                    memset(p, t + 1, size);
                    live.emplace_back(p, size);
                } else {
                    size_t k = rng() % live.size();
                    for (unsigned j = 0; j < live[k].second; ++j)
                        ASSERT_EQ(live[k].first[j], t + 1);
                    fw_free(live[k].first);
                    // Swap-and-pop removal; element order does not matter.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            for (auto &[p, size] : live)
                fw_free(p);
        });
    }
    for (std::thread &th : threads)
        th.join();
}

TEST(SecureMem, WipesAndReleases)
{
    unsigned char buf[16];
    memset(buf, 0xFF, sizeof(buf));
    // Only the first 8 bytes are zeroed and 0 is returned.
    EXPECT_EQ(HV_memset(buf, 8), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buf[i], i < 8 ? 0 : 0xFF) << i;

    auto *secret = static_cast<unsigned char *>(secure_alloc(32));
    ASSERT_NE(secret, nullptr);
    // secure_alloc returns zeroed memory.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(secret[i], 0);
    secure_free(secret, 32);
    // A zero length and a null pointer must both be accepted.
    secure_free(secure_alloc(8), 0);
    secure_free(nullptr, 4);
}

} // namespace
