/*
 * Checks the event layer through its public calls: which creation requests yield an event, what
 * each MtEventSet mode leaves for later zero-time waits, how many blocked waiters each mode wakes,
 * that a withdrawn signal is not reported, and that a locked wait keeps a recursive mutex's
 * nesting. A wait returns 0 when signalled and 1 when its time runs out. Waiter threads are only
 * signalled once wait_for_waiters has seen them counted under the event's own lock, so each set
 * reaches threads that are really blocked.
 */
#include "runtime/thread/mt_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/thread/mt_mutex.h"

namespace {

TEST(MtEvent, CreationRules)
{
    // A name is refused, as are the file-locked and machine-wide mutex flags; the recursive
    // in-process flag gives an event that owns a mutex.
    EXPECT_EQ(MtEventCreate("named"), nullptr);
    EXPECT_EQ(MtEventCreatePrivate(MT_MUTEX_FILE_LOCKED), nullptr);
    EXPECT_EQ(MtEventCreatePrivate(MT_MUTEX_MACHINE_WIDE), nullptr);
    MtEvent *e = MtEventCreatePrivate(MT_MUTEX_RECURSIVE);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->mutex, nullptr);
    MtEventDestroy(e);
}

// What successive zero-time waits return after one MtEventSet, without any
// waiter present while it was set.
TEST(MtEvent, SetModesSeenByLaterWaits)
{
    // how is the set mode and waits the results of successive zero-time waits, so AUTO's {0, 1, 1}
    // means the first wait takes the signal and later ones time out; pulses with nobody waiting
    // leave nothing, and the unknown mode 7 still makes MtEventSet return 0.
    struct Case {
        int how;
        std::vector<int> waits;
    } cases[] = {
        {MT_EVENT_MANUAL, {0, 0, 0}},
        {MT_EVENT_AUTO, {0, 1, 1}},
        {MT_EVENT_PULSE_ONE, {1, 1}},
        {MT_EVENT_PULSE_ALL, {1, 1}},
        {7, {1}},
    };
    for (const Case &c : cases) {
        MtEvent *e = MtEventCreate(nullptr);
        ASSERT_NE(e, nullptr);
        // A new event starts unsignalled.
        EXPECT_EQ(MtEventWait(e, 0), 1);
        EXPECT_EQ(MtEventSet(e, c.how), 0);
        for (size_t i = 0; i < c.waits.size(); ++i) {
            EXPECT_EQ(MtEventWait(e, 0), c.waits[i]) << "how " << c.how << " wait " << i;
        }
        // Whatever a mode left behind, a reset must bring back the unsignalled state.
        MtEventReset(e);
        EXPECT_EQ(MtEventWait(e, 0), 1) << "how " << c.how << " after reset";
        MtEventDestroy(e);
    }
}

// Starts n waiters on e and returns once all of them are waiting.
struct Waiters {
    std::vector<std::thread> threads;
    std::atomic<int> signalled{0};
    std::atomic<int> timed_out{0};

    // Each thread waits up to ms milliseconds; a 0 result counts as signalled and any other result
    // as timed out. join must run before a Waiters is destroyed, since destroying a joinable
    // std::thread ends the program.
    Waiters(MtEvent *e, int n, int ms)
    {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this, e, ms] {
                int rc = MtEventWait(e, ms);
                (rc == 0 ? signalled : timed_out)++;
            });
        }
    }
    void join()
    {
        for (std::thread &t : threads)
            t.join();
    }
};

// Polls the event's waiter count under its lock, yielding between reads, until at least n threads
// are blocked in a wait.
void wait_for_waiters(MtEvent *e, unsigned n)
{
    for (;;) {
        MtEventLock(e);
        unsigned waiting = e->state->waiters;
        MtEventUnLock(e);
        if (waiting >= n)
            return;
        std::this_thread::yield();
    }
}

TEST(MtEvent, PulsesWakeCurrentWaitersOnly)
{
    struct Case {
        int how;
        int woken;
    } cases[] = {{MT_EVENT_PULSE_ONE, 1}, {MT_EVENT_PULSE_ALL, 3}, {MT_EVENT_MANUAL, 3}, {MT_EVENT_AUTO, 1}};
    for (const Case &c : cases) {
        MtEvent *e = MtEventCreate(nullptr);
        Waiters w(e, 3, 1500);
        wait_for_waiters(e, 3);
        MtEventSet(e, c.how);
        w.join();
        EXPECT_EQ(w.signalled.load(), c.woken) << "how " << c.how;
        EXPECT_EQ(w.timed_out.load(), 3 - c.woken) << "how " << c.how;
        MtEventDestroy(e);
    }
}

TEST(MtEvent, WakeUpWithoutSignalKeepsWaitingUntilTheDeadline)
{
    MtEvent *e = MtEventCreatePrivate(MT_MUTEX_RECURSIVE);
    Waiters w(e, 1, 300);
    wait_for_waiters(e, 1);
    // Signal the condition and withdraw the signal before the waiter can run:
    // the waiter wakes to an unsignalled event and must not report a signal.
    MtEventLock(e);
    // The waiter cannot take the lock back before MtEventUnLock, so by then the reset has already
    // cleared the signal it was woken for.
    MtEventSetLocked(e, MT_EVENT_AUTO);
    MtEventReset(e);
    MtEventUnLock(e);
    w.join();
    // The waiter goes back to waiting and ends on its 300 ms deadline.
    EXPECT_EQ(w.signalled.load(), 0);
    EXPECT_EQ(w.timed_out.load(), 1);
    MtEventDestroy(e);
}

TEST(MtEvent, LockedWaitOnARecursiveMutexKeepsTheNesting)
{
    MtEvent *e = MtEventCreatePrivate(MT_MUTEX_RECURSIVE);
    // Two locks give a nesting depth of 2.
    ASSERT_EQ(MtEventLock(e), 0);
    ASSERT_EQ(MtEventLock(e), 0);
    // The setter can only take the lock while MtEventWaitLocked has released both levels, so this
    // wait returning 0 shows the full release.
    std::thread setter([e] { MtEventSet(e, MT_EVENT_AUTO); });
    EXPECT_EQ(MtEventWaitLocked(e, -1), 0);
    setter.join();
    // On waking, the wait restores the depth of 2 it found.
    EXPECT_EQ(e->mutex->depth, 2);
    EXPECT_EQ(MtEventUnLock(e), 0);
    EXPECT_EQ(MtEventUnLock(e), 0);
    // A third unlock finds nothing held and returns -1.
    EXPECT_EQ(MtEventUnLock(e), -1);
    MtEventDestroy(e);
}

} // namespace
