// The work pool behind the bridge: results reach the caller's servants in
// the loop's thread, time-outs too; a withdrawn request is never answered;
// an RTApc torn down with work in flight answers nothing and leaks nothing.
#include "runtime/worker/RTApc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "runtime/loop/events.h"
#include "runtime/thread/mt_event.h"
#include "runtime/worker/RTComm.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/timer_int.h"
#include "worker_wait.h"

namespace {

// Blocking tasks wait on this gate; TearDown opens it so none stays blocked.
MtEvent *g_cube_gate;
// Atomic because worker threads change it while the test thread polls it.
std::atomic<int> g_cubes_running;

struct CubeAnswer {
    int in;
    int out;
    TmWaitResult result;
    std::thread::id thread;
};
// Filled by result_handler in the loop's thread; tests wait on its size.
std::vector<CubeAnswer> g_cube_answers;

class Cube : public RTApcServant {
public:
    explicit Cube(int in, bool blocks = false) : in(in), blocks(blocks) {}
    void task_handler() override
    {
        g_cubes_running++;
        if (blocks)
            MtEventWait(g_cube_gate, 20000);
        // Computed only after the gate opens, so a request answered while its task still waits
        // reports out as 0.
        out = in * in * in;
        g_cubes_running--;
    }
    int result_handler(TmWaitResult result, RTApc *) override
    {
        g_cube_answers.push_back({in, out, result, std::this_thread::get_id()});
        // Servants the test owns, on the stack or in a unique_ptr, set delete_me to 0; those
        // queued with new leave it at 1 and the test never deletes them.
        return delete_me;
    }
    // Equality by in makes twin(2) a duplicate of pending(2).
    bool operator==(const RTApcServant &other) const override
    {
        return static_cast<const Cube &>(other).in == in;
    }
    unsigned int hash() override { return static_cast<unsigned int>(in); }
    RTApcServant *clone() override { return new Cube(*this); }
    // Only out is copied; in stays as it is.
    RTApcServant &operator=(RTApcServant &other) override
    {
        out = static_cast<Cube &>(other).out;
        return *this;
    }

    int in;
    int out = 0;
    bool blocks;
    int delete_me = 1;
};

class WorkBehindBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_cube_gate = MtEventCreate(nullptr);
        g_cubes_running = 0;
        g_cube_answers.clear();
        // The count of live shared pools before the test, compared again in TearDown.
        live = HvApc__live_shared();
        env = fwd_env_init();
        comm = RTComm_create(env, nullptr);
        ASSERT_EQ(RTComm_start(comm), 1);
    }
    void TearDown() override
    {
        // Opening the gate first lets blocked tasks finish before the bridge is destroyed.
        MtEventSet(g_cube_gate, MT_EVENT_MANUAL);
        RTComm_destroy(comm);
        fwd_env_destroy(env);
        // The pools' workers have all left.
        EXPECT_TRUE(WaitUntil([&] { return HvApc__live_shared() == live; }));
        MtEventDestroy(g_cube_gate);
    }
    int live = 0;
    fwd_env *env = nullptr;
    RTComm *comm = nullptr;
};

TEST_F(WorkBehindBridge, ResultsReachTheServantsInTheLoopThread)
{
    constexpr int kCount = 200;
    RTApc apc(comm, 3, 20);
    ASSERT_TRUE(apc.usable());
    EXPECT_EQ(apc.GetNumThreads(), 3);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(apc.QueueRequest(new Cube(i)), 1);
    // RunLoopUntil turns the loop in this thread, which is why every answer records the test's own
    // thread id.
    ASSERT_TRUE(RunLoopUntil(env, [] { return g_cube_answers.size() == kCount; }));
    std::vector<int> seen(kCount);
    for (const CubeAnswer &a : g_cube_answers) {
        seen[a.in]++;
        EXPECT_EQ(a.out, a.in * a.in * a.in);
        EXPECT_EQ(a.result, TM_WAIT_OK);
        EXPECT_EQ(a.thread, std::this_thread::get_id());
    }
    for (int v = 0; v < kCount; ++v)
        ASSERT_EQ(seen[v], 1) << v;
}

TEST_F(WorkBehindBridge, DuplicatesCancelAndTimeOut)
{
    // The timers' clock stands still until the test moves it.
    g_now = 0;
    TimerSched__set_clock(FakeNow);
    RTApc apc(comm, 1, -1);
    Cube busy(1, true), pending(2), twin(2), late(3);
    busy.delete_me = pending.delete_me = late.delete_me = 0;
    // Only this request gets a second argument, 10; it is the one that times out once the frozen
    // clock moves to 100.
    ASSERT_EQ(apc.QueueRequest(&busy, 10), 1);
    // Waiting until its task runs makes the single worker busy, so pending stays queued behind it.
    ASSERT_TRUE(WaitUntil([] { return g_cubes_running == 1; }));
    ASSERT_EQ(apc.QueueRequest(&pending), 1);
    EXPECT_EQ(apc.QueueRequest(&twin), 0);
    // Cancel with an equal servant withdraws pending; a second Cancel finds nothing to withdraw.
    EXPECT_EQ(apc.Cancel(&twin), 1);
    EXPECT_EQ(apc.Cancel(&pending), 0);
    // The busy request times out while its task still runs.
    g_now = 100;
    ASSERT_TRUE(RunLoopUntil(env, [] { return g_cube_answers.size() == 1; }));
    EXPECT_EQ(g_cube_answers[0].in, 1);
    EXPECT_EQ(g_cube_answers[0].result, TM_WAIT_TIMEOUT);
    EXPECT_EQ(g_cube_answers[0].out, 0);
    // Opening the gate lets the worker finish the timed-out task and go on to late.
    MtEventSet(g_cube_gate, MT_EVENT_MANUAL);
    ASSERT_EQ(apc.QueueRequest(&late), 1);
    ASSERT_TRUE(RunLoopUntil(env, [] { return g_cube_answers.size() == 2; }));
    EXPECT_EQ(g_cube_answers[1].in, 3);
    EXPECT_EQ(g_cube_answers[1].out, 27);
    // Later tests get the real clock back.
    TimerSched__set_clock(nullptr);
}

// Torn down while tasks run and others wait: nothing is answered, the
// callers keep their servants, and the bridge then goes cleanly.
TEST_F(WorkBehindBridge, TornDownWithWorkInFlight)
{
    std::vector<std::unique_ptr<Cube>> servants;
    auto *apc = new RTApc(comm, 2, -1);
    for (int i = 0; i < 5; ++i) {
        servants.push_back(std::make_unique<Cube>(i, true));
        ASSERT_EQ(apc->QueueRequest(servants.back().get()), 1);
    }
    // Both workers are blocked in task_handler while the other three requests still wait in the
    // queue.
    ASSERT_TRUE(WaitUntil([] { return g_cubes_running == 2; }));
    delete apc;
    MtEventSet(g_cube_gate, MT_EVENT_MANUAL);
    int turns = 0;
    // Twenty loop turns give any stray answer a chance to show up before the check.
    RunLoopUntil(env, [&] { return ++turns > 20; });
    EXPECT_TRUE(g_cube_answers.empty());
}

} // namespace
