// The bridge: data raised from the reactor's thread and from other threads
// reaches its handler in the loop's thread, pending data of a handler that
// goes away is released, the stop reaches the main thread, and destruction
// waits for the worker.
#include "runtime/worker/RTComm.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "join_gate.h"
#include "runtime/loop/events.h"
#include "runtime/thread/internal/mt_join.h"
#include "runtime/thread/mt_event.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/rtcomm_int.h"
#include "worker_wait.h"

namespace {

struct Got {
    std::vector<int> values;
    std::vector<std::thread::id> threads;
};

int Collect(RTComm *, int, void *data, void *opaque)
{
    auto *got = static_cast<Got *>(opaque);
    auto *v = static_cast<int *>(data);
    got->values.push_back(*v);
    got->threads.push_back(std::this_thread::get_id());
    delete v;
    return 0;
}

std::atomic<int> g_released_ints;

void ReleaseInt(void *data)
{
    g_released_ints++;
    delete static_cast<int *>(data);
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = fwd_env_init();
        ASSERT_NE(env, nullptr);
        comm = RTComm_create(env, nullptr);
        g_released_ints = 0;
    }
    void TearDown() override
    {
        RTComm_destroy(comm);
        fwd_env_destroy(env);
    }
    fwd_env *env = nullptr;
    RTComm *comm = nullptr;
};

TEST_F(Bridge, DataFromEveryThreadReachesTheHandlerInTheLoopThread)
{
    constexpr int kThreads = 4, kEach = 200;
    Got got;
    int trigger = 0;
    ASSERT_EQ(RTComm_register_handler(comm, &trigger, Collect, &got), 1);
    EXPECT_EQ(RTComm_register_handler(comm, &trigger, Collect, &got), 0);
    ASSERT_EQ(RTComm_start(comm), 1);
    EXPECT_EQ(RTComm_start(comm), 0);

    static RTComm *s_comm;
    static int s_trigger;
    static std::thread::id s_reactor_thread;
    s_comm = comm;
    s_trigger = trigger;
    // From the reactor's thread, as work done there hands back its result.
    ASSERT_EQ(SchedFuncCall(
                  RTComm_get_reactor(comm),
                  [](void *) {
                      s_reactor_thread = std::this_thread::get_id();
                      EXPECT_EQ(RTComm_trigger_with_destr(s_comm, s_trigger, new int(-1), ReleaseInt), 1);
                  },
                  nullptr),
              1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_EQ(RTComm_trigger_with_destr(comm, trigger, new int(t * kEach + i), ReleaseInt), 1);
        });
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(RunLoopUntil(env, [&] { return got.values.size() == kThreads * kEach + 1; }));

    std::vector<int> count(kThreads * kEach + 1);
    for (int v : got.values)
        count[v + 1]++;
    for (int v = 0; v <= kThreads * kEach; ++v)
        EXPECT_EQ(count[v], 1) << v - 1;
    for (auto id : got.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_NE(s_reactor_thread, std::this_thread::get_id());
    EXPECT_EQ(g_released_ints, 0);

    static int stops, stop_data = kThreads;
    static RTComm *stopped_comm;
    static std::thread::id stop_thread;
    stops = 0;
    RTComm_stop(
        comm,
        [](RTComm *c, void *data) {
            stops += *static_cast<int *>(data);
            stopped_comm = c;
            stop_thread = std::this_thread::get_id();
        },
        &stop_data);
    ASSERT_TRUE(RunLoopUntil(env, [] { return stops != 0; }));
    EXPECT_EQ(stops, kThreads);
    EXPECT_EQ(stopped_comm, comm);
    EXPECT_EQ(stop_thread, std::this_thread::get_id());
    EXPECT_TRUE(Reactor_IsStopped(RTComm_get_reactor(comm)));
}

// Data raised for a handler that is deregistered before the loop delivers it
// goes to its release function, never to the handler.
TEST_F(Bridge, PendingDataOfADeregisteredHandlerIsReleased)
{
    Got got;
    int trigger = 0;
    ASSERT_EQ(RTComm_register_handler(comm, &trigger, Collect, &got), 1);
    ASSERT_EQ(RTComm_start(comm), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RTComm_trigger_with_destr(comm, trigger, new int(i), ReleaseInt), 1);
    EXPECT_EQ(RTComm_deregister_handler(comm, Collect, &got), 1);
    EXPECT_EQ(RTComm_deregister_handler(comm, Collect, &got), 0);
    EXPECT_EQ(g_released_ints, 3);
    // A raise after the deregistration fails and releases at once.
    EXPECT_EQ(RTComm_trigger_with_destr(comm, trigger, new int(9), ReleaseInt), 0);
    EXPECT_EQ(g_released_ints, 4);
    int turns = 0;
    RunLoopUntil(env, [&] { return ++turns > 20; });
    EXPECT_TRUE(got.values.empty());
    // Data still pending when the bridge goes is released too.
    ASSERT_EQ(RTComm_register_handler(comm, &trigger, Collect, &got), 1);
    ASSERT_EQ(RTComm_trigger_with_destr(comm, trigger, new int(1), ReleaseInt), 1);
    // The bridge is destroyed while its worker runs.
}

TEST(BridgeOwned, MakesAndReleasesItsOwnEnvironmentAndReactor)
{
    RTComm *comm = RTComm_create(nullptr, nullptr);
    ASSERT_NE(RTComm_get_env(comm), nullptr);
    ASSERT_NE(RTComm_get_reactor(comm), nullptr);
    ASSERT_EQ(RTComm_start(comm), 1);
    static bool stopped;
    stopped = false;
    RTComm_stop(
        comm, [](RTComm *, void *) { stopped = true; }, nullptr);
    ASSERT_TRUE(RunLoopUntil(RTComm_get_env(comm), [] { return stopped; }));
    RTComm_destroy(comm);
}

// The worker is held after its loop ended, just before it raises the
// termination trigger; only a join of the worker lets it go on. Destroying
// the bridge must wait for it, so the worker never runs on after the bridge
// (and an environment it owned) is gone.
std::atomic<bool> g_destroy_returned, g_ran_after_destroy, g_hook_done;

TEST(BridgeDestroy, WaitsForTheWorker)
{
    g_destroy_returned = g_ran_after_destroy = g_hook_done = false;
    g_join_gate = MtEventCreate(nullptr);
    static const MtJoinCalls calls = {JoinOpensGate, pthread_tryjoin_np};
    Mt__SetJoinCalls(&calls);
    RTComm__set_exit_hook([](RTComm *) {
        MtEventWait(g_join_gate, 20000);
        g_ran_after_destroy = g_destroy_returned.load();
        g_hook_done = true;
    });
    fwd_env *env = fwd_env_init();
    RTComm *comm = RTComm_create(env, nullptr);
    ASSERT_EQ(RTComm_start(comm), 1);
    RTComm_stop(comm, nullptr, nullptr);
    RTComm_destroy(comm);
    g_destroy_returned = true;
    MtEventSet(g_join_gate, MT_EVENT_MANUAL);
    EXPECT_TRUE(WaitUntil([] { return g_hook_done.load(); }));
    EXPECT_FALSE(g_ran_after_destroy);
    RTComm__set_exit_hook(nullptr);
    Mt__SetJoinCalls(nullptr);
    fwd_env_destroy(env);
    MtEventDestroy(g_join_gate);
}

} // namespace
