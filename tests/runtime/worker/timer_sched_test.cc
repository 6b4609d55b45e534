// The timer thread: timers fire in the order of their due times and in the
// reactor's thread, scheduling again replaces a timer, periodic timers
// repeat until descheduled, and the process-wide thread comes and goes with
// the TimerSched objects.
#include "runtime/worker/TimerSched.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "join_gate.h"
#include "runtime/thread/internal/mt_join.h"
#include "runtime/thread/mt_event.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/timer_int.h"
#include "worker_wait.h"

namespace {

std::vector<std::string> g_fired;
std::vector<std::thread::id> g_threads;

void Note(TimerSched *, int, void *data)
{
    g_fired.push_back(static_cast<const char *>(data));
    g_threads.push_back(std::this_thread::get_id());
}

char kA[] = "A", kB[] = "B", kC[] = "C", kD[] = "D", kEnd[] = "end";

bool Fired(const char *name)
{
    for (const auto &f : g_fired)
        if (f == name)
            return true;
    return false;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fired.clear();
        g_threads.clear();
        ASSERT_TRUE(ts.usable());
    }
    void TearDown() override
    {
        TimerSched__set_clock(nullptr);
        ASSERT_TRUE(PollUntil(r, [&] { return r.NumObjects() == 0; }));
    }
    // Due times then come from a clock that stands still until the test
    // moves it, so the order of due times never depends on how fast the
    // test runs.
    void StopClock()
    {
        g_now = 0;
        TimerSched__set_clock(FakeNow);
    }
    Reactor r;
    TimerSched ts{&r};
};

TEST_F(Timers, FireInOrderOfDueTimeInTheReactorThread)
{
    StopClock();
    EXPECT_EQ(ts.schedule(30, Note, kA), 1);
    EXPECT_EQ(ts.schedule(1, Note, kB), 1);
    EXPECT_EQ(ts.schedule(15, Note, kC), 1);
    EXPECT_EQ(ts.schedule(20, Note, kD), 1);
    EXPECT_EQ(ts.deschedule(Note, kD), 1);
    EXPECT_EQ(ts.deschedule(Note, kD), 0);
    EXPECT_EQ(ts.schedule(45, Note, kEnd), 1);
    g_now = 100;
    ASSERT_TRUE(PollUntil(r, [] { return Fired("end"); }));
    EXPECT_EQ(g_fired, (std::vector<std::string>{"B", "C", "A", "end"}));
    for (auto id : g_threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    // A one-shot timer that fired is gone.
    EXPECT_EQ(ts.deschedule(Note, kB), 0);
}

// Scheduling the same handler and data again replaces the timer: it fires
// once, at the later call's delay.
TEST_F(Timers, ScheduleAgainReplaces)
{
    StopClock();
    EXPECT_EQ(ts.schedule(1, Note, kA), 1);
    EXPECT_EQ(ts.reschedule(40, Note, kA), 1);
    EXPECT_EQ(ts.schedule(20, Note, kB), 1);
    EXPECT_EQ(ts.schedule(60, Note, kEnd), 1);
    g_now = 100;
    ASSERT_TRUE(PollUntil(r, [] { return Fired("end"); }));
    EXPECT_EQ(g_fired, (std::vector<std::string>{"B", "A", "end"}));
}

TEST_F(Timers, PeriodicRepeatsUntilDescheduled)
{
    static int ticks;
    ticks = 0;
    auto tick = [](TimerSched *, int delay, void *) {
        EXPECT_EQ(delay, 2);
        ticks++;
    };
    EXPECT_EQ(ts.periodic_schedule(2, tick, kA), 1);
    ASSERT_TRUE(PollUntil(r, [] { return ticks >= 5; }));
    EXPECT_EQ(ts.deschedule(tick), 1);
    int seen = ticks;
    EXPECT_EQ(ts.schedule(20, Note, kEnd), 1);
    ASSERT_TRUE(PollUntil(r, [] { return Fired("end"); }));
    EXPECT_EQ(ticks, seen);
}

TEST_F(Timers, DescheduleAllLeavesOtherSchedulersAlone)
{
    StopClock();
    TimerSched other(&r);
    EXPECT_EQ(ts.schedule(1, Note, kA), 1);
    EXPECT_EQ(ts.periodic_schedule(1, Note, kB), 1);
    EXPECT_EQ(other.schedule(10, Note, kC), 1);
    EXPECT_EQ(ts.deschedule_all(), 1);
    EXPECT_EQ(other.schedule(30, Note, kEnd), 1);
    g_now = 100;
    ASSERT_TRUE(PollUntil(r, [] { return Fired("end"); }));
    EXPECT_EQ(g_fired, (std::vector<std::string>{"C", "end"}));
}

// A TimerSched destroyed with a timer armed takes the timer with it: the
// timer never fires into a handler that would be given the gone TimerSched.
TEST_F(Timers, DestroyedSchedulerTakesItsTimers)
{
    StopClock();
    auto *gone = new TimerSched(&r);
    EXPECT_EQ(gone->schedule(1, Note, kA), 1);
    EXPECT_EQ(gone->periodic_schedule(2, Note, kB), 1);
    delete gone;
    EXPECT_EQ(ts.schedule(30, Note, kEnd), 1);
    g_now = 100;
    ASSERT_TRUE(PollUntil(r, [] { return Fired("end"); }));
    EXPECT_EQ(g_fired, (std::vector<std::string>{"end"}));
}

// Timers that differ only in the high half of a pointer, and heap entries
// of reactors that do, must not all hash alike.
TEST(TimerHashes, UseTheFullPointerWidth)
{
    constexpr int kCount = 64;
    std::set<unsigned int> by_data, by_sched, by_reactor;
    for (uintptr_t i = 1; i <= kCount; ++i) {
        void *high = reinterpret_cast<void *>(i << 32);
        TimerObject a(1, TIMER_ONE_SHOT, Note, high, nullptr);
        TimerObject b(1, TIMER_ONE_SHOT, Note, nullptr, static_cast<TimerSched *>(high));
        TimerEntry e{7, static_cast<Reactor *>(high)};
        by_data.insert(a.hash());
        by_sched.insert(b.hash());
        by_reactor.insert(timer__entry_hash(&e, 0));
    }
    EXPECT_GT(by_data.size(), kCount / 2u);
    EXPECT_GT(by_sched.size(), kCount / 2u);
    EXPECT_GT(by_reactor.size(), kCount / 2u);
}

// One timer thread serves every TimerSched; it ends with the last one.
TEST(TimerThread, OneThreadForAllSchedulers)
{
    static std::atomic<int> exits;
    exits = 0;
    TimerSched__set_exit_hook([] { exits++; });
    Reactor r;
    int started = TimerSched__threads_started();
    auto *a = TimerSched_create(&r);
    auto *b = TimerSched_create(&r);
    EXPECT_EQ(TimerSched__threads_started(), started + 1);
    TimerSched_destroy(a);
    EXPECT_EQ(exits, 0);
    TimerSched_destroy(b);
    EXPECT_TRUE(WaitUntil([] { return exits == 1; }));
    TimerSched__set_exit_hook(nullptr);
}

// The last TimerSched goes while a new one comes: the timer thread is held
// after it left its loop, and only a join of it lets it go on. The new
// TimerSched must still get a working thread: its timer fires.
std::atomic<bool> g_in_exit;

TEST(TimerThread, LastDestroyAndNewCreateDoNotRace)
{
    g_in_exit = false;
    g_join_gate = MtEventCreate(nullptr);
    static const MtJoinCalls calls = {JoinOpensGate, pthread_tryjoin_np};
    Mt__SetJoinCalls(&calls);
    TimerSched__set_exit_hook([] {
        g_in_exit = true;
        MtEventWait(g_join_gate, 20000);
    });
    Reactor r;
    auto *last = TimerSched_create(&r);
    ASSERT_NE(last, nullptr);
    TimerSched_destroy(last);
    ASSERT_TRUE(WaitUntil([] { return g_in_exit.load(); }));
    auto *next = TimerSched_create(&r);
    ASSERT_NE(next, nullptr);
    MtEventSet(g_join_gate, MT_EVENT_MANUAL);
    static bool fired;
    fired = false;
    EXPECT_EQ(next->schedule(
                  1, [](TimerSched *, int, void *) { fired = true; }, nullptr),
              1);
    EXPECT_TRUE(PollUntil(r, [] { return fired; }));
    TimerSched_destroy(next);
    TimerSched__set_exit_hook(nullptr);
    Mt__SetJoinCalls(nullptr);
    MtEventDestroy(g_join_gate);
}

} // namespace
