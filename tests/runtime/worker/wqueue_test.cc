// The blocking queue: order at both ends, time-outs, taking entries out,
// releasing on flush and destroy, and many threads on one queue.
#include "runtime/worker/wqueue.h"
#include "support/int_pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<intptr_t> g_released;

void Release(void *item)
{
    g_released.push_back(reinterpret_cast<intptr_t>(item));
}

intptr_t Take(WQueue *q, int ms = 0)
{
    void *item = nullptr;
    return WQueuePoll(q, ms, &item) == 0 ? reinterpret_cast<intptr_t>(item) : -1;
}

TEST(WQueue, OrderTimeOutDeleteFlushAndDestroy)
{
    g_released.clear();
    WQueue *q = WQueueCreate(Release);
    ASSERT_NE(q, nullptr);
    void *item;
    EXPECT_EQ(WQueuePoll(q, 0, &item), 1);
    EXPECT_EQ(WQueuePoll(q, 5, &item), 1);

    EXPECT_EQ(WQueueInsert(q, int_ptr(2)), 1);
    EXPECT_EQ(WQueueInsert(q, int_ptr(3)), 1);
    EXPECT_EQ(WQueueInsertFront(q, int_ptr(1)), 1);
    EXPECT_EQ(WQueueInsert(q, int_ptr(3)), 1);
    EXPECT_EQ(WQueueLength(q), 4);
    // Every equal entry goes, unreleased.
    EXPECT_EQ(WQueueDelete(q, int_ptr(3)), 2);
    EXPECT_EQ(WQueueDelete(q, int_ptr(9)), 0);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(Take(q), 1);
    EXPECT_EQ(Take(q), 2);
    EXPECT_EQ(Take(q), -1);
    // Deleting the last entry leaves no signal behind.
    EXPECT_EQ(WQueueInsert(q, int_ptr(4)), 1);
    EXPECT_EQ(WQueueDelete(q, int_ptr(4)), 1);
    EXPECT_EQ(Take(q), -1);

    EXPECT_EQ(WQueueInsert(q, int_ptr(5)), 1);
    EXPECT_EQ(WQueueInsert(q, int_ptr(6)), 1);
    WQueueFlush(q);
    EXPECT_EQ(g_released, (std::vector<intptr_t>{5, 6}));
    EXPECT_EQ(WQueueLength(q), 0);
    EXPECT_EQ(Take(q), -1);
    EXPECT_EQ(WQueueInsert(q, int_ptr(7)), 1);
    EXPECT_EQ(Take(q), 7);
    EXPECT_EQ(WQueueInsert(q, int_ptr(8)), 1);
    WQueueDestroy(q);
    EXPECT_EQ(g_released, (std::vector<intptr_t>{5, 6, 8}));
    EXPECT_EQ(WQueueLength(nullptr), -1);
}

// Two waiters blocked on an empty queue each get one of two items.
TEST(WQueue, TwoWaitersTwoItems)
{
    WQueue *q = WQueueCreate(nullptr);
    ASSERT_NE(q, nullptr);
    intptr_t got[2] = {0, 0};
    std::thread a([&] { got[0] = Take(q, 60000); });
    std::thread b([&] { got[1] = Take(q, 60000); });
    WQueueInsert(q, int_ptr(1));
    WQueueInsert(q, int_ptr(2));
    a.join();
    b.join();
    EXPECT_EQ(got[0] + got[1], 3);
    EXPECT_NE(got[0], got[1]);
    WQueueDestroy(q);
}

// Producers and consumers at once: every item is taken exactly once.
TEST(WQueue, ManyProducersAndConsumers)
{
    constexpr int kProducers = 4, kConsumers = 4, kEach = 2000;
    WQueue *q = WQueueCreate(nullptr);
    ASSERT_NE(q, nullptr);
    std::vector<std::atomic<int>> seen(kProducers * kEach + 1);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                intptr_t v = Take(q, 60000);
                if (v <= 0)
                    return;
                seen[v]++;
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kEach; ++i)
                ASSERT_EQ(WQueueInsert(q, int_ptr(p * kEach + i)), 1);
        });
    }
    for (auto &t : producers)
        t.join();
    // One end mark per consumer.
    for (int c = 0; c < kConsumers; ++c)
        WQueueInsert(q, int_ptr(0));
    for (auto &t : threads)
        t.join();
    for (int v = 1; v <= kProducers * kEach; ++v)
        ASSERT_EQ(seen[v].load(), 1) << v;
    WQueueDestroy(q);
}

} // namespace
