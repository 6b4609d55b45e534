/*
 * Tests the thread layer: exit callbacks and exit values, which threads the layer will join,
 * multi-join with time-outs, and creation attributes and scheduling. The join tests install
 * counting join functions through Mt__SetJoinCalls, so they can show that detached, already joined
 * or foreign threads never reach pthread_join. Detached threads are freed only once their own
 * reference is dropped, through free_after_exit.
 */
#include "runtime/thread/mt_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/thread/internal/mt_join.h"
#include "runtime/thread/mt_event.h"
#include "runtime/thread/mt_mutex.h"

namespace {

// Text appended by the exit callbacks; only the thread under test writes it, and the test reads it
// after the join.
std::string order;

int note(void *arg)
{
    order += static_cast<const char *>(arg);
    return 0;
}

int note_and_add(void *arg)
{
    order += static_cast<const char *>(arg);
    // Registers a callback while exit callbacks are running; the expected order shows it runs
    // right after this one.
    MtThreadSchedOnExit(note, const_cast<char *>("late "));
    return 0;
}

int register_and_exit(void *)
{
    // Static so that the arguments outlive the thread. f1 is registered twice to show a repeated
    // function-and-argument pair is kept once, and gone is withdrawn before the exit.
    static char f1[] = "f1 ", f2[] = "f2 ", f3[] = "f3 ", gone[] = "gone ";
    MtThreadSchedOnExit(note, f1);
    MtThreadSchedOnExit(note, f2);
    MtThreadSchedOnExit(note, f1); // already there: not added again
    MtThreadSchedOnExit(note, gone);
    MtThreadSchedOnExit(note_and_add, f3);
    MtThreadDeSchedOnExit(note, gone);
    // Ends the thread here with 42 as its exit value, so the function never returns.
    MtThreadExit(42);
}

int return_value(void *arg)
{
    return *static_cast<int *>(arg);
}

// Waits until a detached thread has dropped its own reference to its record
// (so it touches nothing of the test any more), then drops the creator's.
void free_after_exit(MtThread *t)
{
    for (;;) {
        MtIntMutexLock();
        // refs is read under the internal mutex the layer uses.
        int refs = t->refs;
        MtIntMutexUnLock();
        // A count of 1 means only the creator's reference is left.
        if (refs == 1)
            break;
        std::this_thread::yield();
    }
    MtThreadFree(t);
}

int wait_on_event(void *arg)
{
    MtEventWait(static_cast<MtEvent *>(arg), -1);
    return 7;
}

TEST(MtThread, ExitCallsRunLastFirstAndExitValueReachesTheJoiner)
{
    order.clear();
    MtThread *t = MtThreadCreateEx(register_and_exit, nullptr, 0);
    ASSERT_NE(t, nullptr);
    int value = 0;
    EXPECT_EQ(MtThreadJoin(t, &value), 0);
    EXPECT_EQ(value, 42);
    // The last registered runs first: f3, then the late one it added, then f2 and f1 once; gone
    // never runs.
    EXPECT_EQ(order, "f3 late f2 f1 ");
    EXPECT_EQ(MtThreadJoin(t, &value), -1) << "a thread is joined once";
    MtThreadFree(t);
}

// The system refuses to join a detached or already joined thread too, so
// the joins are counted where they reach the system: the layer must not
// hand it a thread it may not join (whose id may even belong to another
// thread by now).
std::atomic<int> system_joins;

// Both wrappers count each join that reaches the system before passing it on.
int counted_join(pthread_t tid, void **ret)
{
    ++system_joins;
    return pthread_join(tid, ret);
}

int counted_tryjoin(pthread_t tid, void **ret)
{
    ++system_joins;
    return pthread_tryjoin_np(tid, ret);
}

class MtThreadJoins : public testing::Test {
protected:
    void SetUp() override
    {
        // Static so the table outlives SetUp; TearDown passes nullptr to go back to the default
        // calls.
        static const MtJoinCalls counted = {counted_join, counted_tryjoin};
        system_joins = 0;
        Mt__SetJoinCalls(&counted);
    }
    void TearDown() override { Mt__SetJoinCalls(nullptr); }
};

TEST_F(MtThreadJoins, JoinResults)
{
    int v = 5;
    MtThread *joinable = MtThreadCreateEx(return_value, &v, 0);
    int value = 0;
    EXPECT_EQ(MtThreadJoin(joinable, &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(MtThreadJoin(joinable, &value), -1);
    EXPECT_EQ(system_joins, 1) << "a joined thread is not joined again";
    MtThreadFree(joinable);

    MtEvent *gate = MtEventCreate(nullptr);
    MtThread *detached = MtThreadCreate(wait_on_event, gate);
    ASSERT_NE(detached, nullptr);
    // A detached thread, a null thread and the calling thread from MtThreadSelf are all refused
    // with -1 and none reach the system.
    EXPECT_EQ(MtThreadJoin(detached, &value), -1);
    EXPECT_EQ(MtThreadJoin(nullptr, &value), -1);
    MtThread *self = MtThreadSelf();
    EXPECT_EQ(MtThreadJoin(self, &value), -1);
    EXPECT_EQ(system_joins, 1) << "a detached thread and one the layer did not start are never joined";
    MtThreadFree(self);
    // Opens the gate so the detached thread can finish before its record is freed.
    MtEventSet(gate, MT_EVENT_MANUAL);
    free_after_exit(detached);
    MtEventDestroy(gate);
}

TEST_F(MtThreadJoins, MultiJoinHonoursItsTimeOutAndJoinsOnlyFinishedThreads)
{
    MtEvent *gate = MtEventCreate(nullptr);
    int v = 3;
    MtThread *threads[2] = {MtThreadCreateEx(wait_on_event, gate, 0), MtThreadCreateEx(return_value, &v, 0)};
    int values[2] = {0, 0};
    // With no time limit, the call returns the index of the thread that finished (1) and stores
    // its value 3 in values[0].
    EXPECT_EQ(MtThreadMultiJoin(threads, 2, values, -1, 0), 1);
    EXPECT_EQ(values[0], 3);
    // Only the gated thread is left; after 200 ms the call gives up with -1.
    EXPECT_EQ(MtThreadMultiJoin(threads, 1, values, 200, 1), -1) << "the blocked thread is not waited for";
    MtEventSet(gate, MT_EVENT_MANUAL);
    EXPECT_EQ(MtThreadMultiJoin(threads, 1, values, -1, 1), 0);
    EXPECT_EQ(values[0], 7);
    int joins = system_joins;
    EXPECT_EQ(MtThreadMultiJoin(threads, 2, values, 100, 1), -1) << "both were joined already";
    MtThreadFree(threads[0]);
    MtThreadFree(threads[1]);

    MtEventReset(gate);
    MtThread *detached[1] = {MtThreadCreate(wait_on_event, gate)};
    EXPECT_EQ(MtThreadMultiJoin(detached, 1, values, 100, 1), -1);
    // A detached thread is refused without any system join.
    EXPECT_EQ(system_joins, joins) << "neither joined nor detached threads reach the system";
    MtEventSet(gate, MT_EVENT_MANUAL);
    free_after_exit(detached[0]);
    MtEventDestroy(gate);
}

int read_nice(void *out)
{
    MtSchedParams p{};
    int rc = MtThreadGetSched(&p);
    *static_cast<MtSchedParams *>(out) = p;
    return rc;
}

TEST(MtThread, AttributesAndScheduling)
{
    // Asks for a 256 KiB stack with both the nice maximum and minimum flags; the thread then reads
    // back its scheduling.
    MtThreadAttr attr{MT_SCHED_STACK | MT_SCHED_NICE_MAX | MT_SCHED_NICE_MIN, 256 * 1024, 0, 0, 0, 0, 0};
    MtSchedParams seen{};
    MtThread *t = MtThreadCreateEx2(read_nice, &seen, 0, &attr);
    ASSERT_NE(t, nullptr);
    int rc = -1;
    EXPECT_EQ(MtThreadJoin(t, &rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen.flags, MT_SCHED_POLICY | MT_SCHED_PRIO | MT_SCHED_NICE);
    EXPECT_EQ(seen.policy, MT_POLICY_OTHER);
    EXPECT_EQ(seen.nice, 19) << "nice 19 wins over -20";
    MtThreadFree(t);

    EXPECT_EQ(MtThreadSetSched(nullptr), -1);
    MtSchedParams none{};
    EXPECT_EQ(MtThreadSetSched(&none), 0);
    // Asks for FIFO at its minimum priority in a separate thread so the test thread's policy is
    // left alone; a -3 result with EPERM means no privilege, and the test is skipped.
    MtSchedParams fifo{MT_SCHED_POLICY | MT_SCHED_PRIO_MIN, MT_POLICY_FIFO, 0, 0};
    std::atomic<int> set_rc{0};
    std::atomic<int> policy{-1};
    std::thread([&] {
        set_rc = MtThreadSetSched(&fifo);
        MtSchedParams now{};
        MtThreadGetSched(&now);
        policy = now.policy;
    }).join();
    if (set_rc == -3 && errno == EPERM)
        GTEST_SKIP() << "no privilege for real-time scheduling";
    EXPECT_EQ(set_rc.load(), 0);
    EXPECT_EQ(policy.load(), MT_POLICY_FIFO);
}

} // namespace
