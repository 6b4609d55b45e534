// The work pool: every request of many producers answered exactly once in
// the reactor's thread, duplicates refused, cancellation by servant and by
// group, time-outs, the pool's growth, idle shrink and regrowth, a smaller
// size, and tear-down with work in flight.
#include "runtime/worker/HvApc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/debug/debug.h"
#include "fake_clock.h"
#include "runtime/thread/mt_event.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/apc_int.h"
#include "runtime/worker/internal/timer_int.h"
#include "worker_wait.h"

namespace {

// Tasks that block hold their worker until the gate opens.
MtEvent *g_gate;
std::atomic<int> g_running, g_most_running, g_runs;

struct Answer {
    int in;
    int out;
    TmWaitResult result;
    std::thread::id thread;
};
std::mutex g_answers_mutex;
std::vector<Answer> g_answers;

class Square : public HvApcServant {
public:
    explicit Square(int in, bool blocks = false) : in(in), blocks(blocks) {}
    void task_handler() override
    {
        g_runs++;
        int now = ++g_running;
        int most = g_most_running;
        while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
        }
        if (blocks)
            MtEventWait(g_gate, 20000);
        out = in * in;
        g_running--;
    }
    int result_handler(TmWaitResult result, HvApc *) override
    {
        std::lock_guard<std::mutex> lock(g_answers_mutex);
        g_answers.push_back({in, out, result, std::this_thread::get_id()});
        return delete_me;
    }
    bool operator==(const HvApcServant &other) const override
    {
        return static_cast<const Square &>(other).in == in;
    }
    unsigned int hash() override { return static_cast<unsigned int>(in); }
    HvApcServant *clone() override { return new Square(*this); }
    HvApcServant &operator=(HvApcServant &other) override
    {
        HvApcServant::operator=(other);
        out = static_cast<Square &>(other).out;
        return *this;
    }

    int in;
    int out = 0;
    bool blocks;
    int delete_me = 1;
};

size_t Answers()
{
    std::lock_guard<std::mutex> lock(g_answers_mutex);
    return g_answers.size();
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_gate = MtEventCreate(nullptr);
        g_running = g_most_running = g_runs = 0;
        g_answers.clear();
        live = HvApc__live_shared();
    }
    void TearDown() override
    {
        MtEventSet(g_gate, MT_EVENT_MANUAL);
        // Every worker has left once the pool's state is released.
        EXPECT_TRUE(WaitUntil([&] { return HvApc__live_shared() == live; }));
        MtEventDestroy(g_gate);
    }
    int live = 0;
};

TEST_F(Pool, ManyProducersEveryRequestAnsweredOnce)
{
    constexpr int kProducers = 4, kEach = 250;
    Reactor r;
    auto *apc = new HvApc(&r, 4, 50);
    ASSERT_TRUE(apc->usable());
    std::thread::id loop_id;
    std::thread loop([&] {
        loop_id = std::this_thread::get_id();
        r.mainloop(2);
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_EQ(apc->QueueRequest(new Square(p * kEach + i)), 1);
        });
    for (auto &t : producers)
        t.join();
    ASSERT_TRUE(WaitUntil([] { return Answers() == kProducers * kEach; }));
    ASSERT_EQ(SchedFuncCall(
                  &r, [](void *p) { static_cast<Reactor *>(p)->stop_mainloop(); }, &r),
              1);
    loop.join();
    std::vector<int> seen(kProducers * kEach);
    for (const Answer &a : g_answers) {
        seen[a.in]++;
        EXPECT_EQ(a.out, a.in * a.in);
        EXPECT_EQ(a.result, TM_WAIT_OK);
        EXPECT_EQ(a.thread, loop_id);
    }
    for (int v = 0; v < kProducers * kEach; ++v)
        ASSERT_EQ(seen[v], 1) << v;
    EXPECT_LE(HvApc__started(apc), 4);
    delete apc;
}

TEST_F(Pool, DuplicatesCancellationAndGroups)
{
    Reactor r;
    HvApc apc(&r, 1, -1);
    EXPECT_EQ(apc.NewGroup(), 2u);
    EXPECT_EQ(apc.NewGroup(), 3u);
    EXPECT_EQ(apc.NewGroup(), 4u);
    // The only worker is held, so what follows stays pending.
    Square busy(0, true), a(1), twin(1), b(2), c(3), d(4);
    busy.delete_me = a.delete_me = b.delete_me = c.delete_me = d.delete_me = 0;
    ASSERT_EQ(apc.QueueRequest(&busy), 1);
    ASSERT_TRUE(WaitUntil([] { return g_running == 1; }));
    EXPECT_EQ(apc.QueueRequest(&a), 1);
    EXPECT_EQ(apc.QueueRequest(&twin), 0);
    c.group = d.group = 3;
    EXPECT_EQ(apc.QueueRequest(&b), 1);
    EXPECT_EQ(apc.QueueRequest(&c), 1);
    EXPECT_EQ(apc.QueueRequest(&d), 1);
    EXPECT_EQ(apc.Cancel(&twin), 1);
    EXPECT_EQ(apc.Cancel(&a), 0);
    EXPECT_EQ(apc.Cancel(3, 0), 1);
    EXPECT_EQ(apc.Cancel(3, 0), 0);
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 2; }));
    std::vector<int> answered = {g_answers[0].in, g_answers[1].in};
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{0, 2}));
    // Withdrawn requests are never run; their objects go in the reactor's
    // thread.
    EXPECT_EQ(g_runs, 2);
    ASSERT_TRUE(PollUntil(r, [&] { return r.NumObjects() == 0; }));
}

// A request whose time-out fires before a worker takes it is told so and
// never runs; a worker still running a timed-out request drops its result.
// The timers' clock stands still until the test moves it.
TEST_F(Pool, TimeOuts)
{
    g_now = 0;
    TimerSched__set_clock(FakeNow);
    Reactor r;
    HvApc apc(&r, 1, -1);
    ASSERT_EQ(apc.QueueRequest(new Square(1, true), 10), 1);
    ASSERT_TRUE(WaitUntil([] { return g_running == 1; }));
    ASSERT_EQ(apc.QueueRequest(new Square(2), 10), 1);
    g_now = 100;
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 2; }));
    for (const Answer &a : g_answers) {
        EXPECT_EQ(a.result, TM_WAIT_TIMEOUT);
        EXPECT_EQ(a.out, 0);
    }
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    // A later request runs after both, so the worker has passed them.
    ASSERT_EQ(apc.QueueRequest(new Square(3)), 1);
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 3; }));
    EXPECT_EQ(g_answers[2].result, TM_WAIT_OK);
    EXPECT_EQ(g_runs, 2);
    TimerSched__set_clock(nullptr);
}

// The pool grows only to its size, idle workers leave, and the pool grows
// again when work comes back.
TEST_F(Pool, GrowsToItsSizeShrinksWhenIdleAndGrowsAgain)
{
    Reactor r;
    HvApc apc(&r, 2, 20);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_most_running = 0;
        MtEventReset(g_gate);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(apc.QueueRequest(new Square(10 * round + i, true)), 1);
        ASSERT_TRUE(WaitUntil([] { return g_running == 2; }));
        EXPECT_EQ(HvApc__started(&apc), 2);
        MtEventSet(g_gate, MT_EVENT_MANUAL);
        ASSERT_TRUE(PollUntil(r, [&] { return Answers() == 4u * (round + 1); }));
        EXPECT_EQ(g_most_running, 2);
        ASSERT_TRUE(WaitUntil([&] { return HvApc__started(&apc) == 0; }));
        EXPECT_EQ(HvApc__idle(&apc), 0);
    }
}

TEST_F(Pool, SmallerSizeEndsIdleWorkers)
{
    Reactor r;
    HvApc apc(&r, 4, -1);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(apc.QueueRequest(new Square(i, true)), 1);
    ASSERT_TRUE(WaitUntil([] { return g_running == 4; }));
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 4; }));
    ASSERT_TRUE(WaitUntil([&] { return HvApc__idle(&apc) == 4; }));
    apc.SetNumThreads(2);
    EXPECT_EQ(apc.GetNumThreads(), 2);
    ASSERT_TRUE(WaitUntil([&] { return HvApc__started(&apc) == 2; }));
    apc.SetNumThreads(3);
    MtEventReset(g_gate);
    g_most_running = 0;
    for (int i = 4; i < 8; ++i)
        ASSERT_EQ(apc.QueueRequest(new Square(i, true)), 1);
    ASSERT_TRUE(WaitUntil([] { return g_running == 3; }));
    EXPECT_EQ(HvApc__started(&apc), 3);
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 8; }));
    EXPECT_EQ(g_most_running, 3);
}

// Counts the debug lines, from any thread, that tell of a dropped result
// and of a reactor asked to take an event.
std::atomic<int> g_dropped, g_signals;

int count_dropped(const char *text, void *)
{
    if (text && strstr(text, "is dropped: the pool is gone"))
        g_dropped++;
    if (text && strstr(text, "Reactor::signal"))
        g_signals++;
    return 0;
}

TEST_F(Pool, TornDownWithWorkInFlight)
{
    const int saved_debug = dodebugprt;
    dodebugprt = 1;
    g_dropped = g_signals = 0;
    fw_set_dbgerrorfunc(count_dropped, nullptr);
    auto *r = new Reactor;
    auto *apc = new HvApc(r, 2, -1);
    // Withdrawn requests leave their servants to the caller.
    std::vector<std::unique_ptr<Square>> servants;
    for (int i = 0; i < 4; ++i) {
        servants.push_back(std::make_unique<Square>(i, true));
        ASSERT_EQ(apc->QueueRequest(servants.back().get(), i == 3 ? 60000 : -1), 1);
    }
    ASSERT_TRUE(WaitUntil([] { return g_running == 2; }));
    // Once the pool is gone, its workers touch the reactor no more, so the
    // reactor may go at once, while their tasks still run.
    delete apc;
    delete r;
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    EXPECT_TRUE(WaitUntil([&] { return HvApc__live_shared() == live; }));
    // Each worker dropped its result without a word to the reactor that is
    // gone; nothing was answered, and what was still queued never ran.
    EXPECT_EQ(g_dropped, 2);
    EXPECT_EQ(g_signals, 0);
    EXPECT_EQ(Answers(), 0u);
    EXPECT_EQ(g_runs, 2);
    fw_set_dbgerrorfunc(nullptr, nullptr);
    dodebugprt = saved_debug;
}

// A worker whose idle time ran out is held just before it leaves, while a
// request comes in; the pool is full, so no new worker starts for it. The
// leaving worker must see the request and stay for it.
TEST_F(Pool, WorkerLeavingOnIdleTimeOutStrandsNoRequest)
{
    static HvApc *s_apc;
    static Square *s_late;
    static std::atomic<int> s_leaves;
    s_leaves = 0;
    Reactor r;
    HvApc apc(&r, 1, 1);
    Square late(2);
    late.delete_me = 0;
    s_apc = &apc;
    s_late = &late;
    HvApc__set_worker_hook([](int point) {
        if (point == APC_HOOK_IDLE_LEAVE && s_leaves++ == 0) {
            EXPECT_EQ(s_apc->QueueRequest(s_late), 1);
        }
    });
    ASSERT_EQ(apc.QueueRequest(new Square(1)), 1);
    EXPECT_TRUE(PollUntil(r, [] { return Answers() == 2; }));
    HvApc__set_worker_hook(nullptr);
    apc.Cancel(&late);
}

// A worker has taken a request but not yet counted itself busy when the
// next request comes in: the pool, not full, must still start a worker for
// it rather than leave it behind the busy one.
TEST_F(Pool, RequestQueuedWhileAWorkerTakesOneGetsAWorker)
{
    static HvApc *s_apc;
    static Square *s_second;
    static std::atomic<int> s_took;
    s_took = 0;
    Reactor r;
    HvApc apc(&r, 2, -1);
    Square second(2, true);
    second.delete_me = 0;
    s_apc = &apc;
    s_second = &second;
    HvApc__set_worker_hook([](int point) {
        if (point == APC_HOOK_TOOK && s_took++ == 0) {
            EXPECT_EQ(s_apc->QueueRequest(s_second), 1);
        }
    });
    ASSERT_EQ(apc.QueueRequest(new Square(1, true)), 1);
    EXPECT_TRUE(WaitUntil([] { return g_running == 2; }));
    HvApc__set_worker_hook(nullptr);
    MtEventSet(g_gate, MT_EVENT_MANUAL);
    ASSERT_TRUE(PollUntil(r, [] { return Answers() == 2; }));
}

// Workers are held just before they leave, once on their idle time-out and
// once when the pool's tear-down asks them to end. Whatever the order, the
// pool's state outlives every worker that still uses it and is released
// once all have left.
std::atomic<int> g_leaving;
std::atomic<bool> g_state_gone_while_leaving;
MtEvent *g_leave_gate;
int g_live_before;

TEST_F(Pool, TearDownDoesNotRaceWithLeavingWorkers)
{
    for (int idle_timeout : {5, -1}) {
        SCOPED_TRACE(idle_timeout);
        g_leaving = 0;
        g_state_gone_while_leaving = false;
        g_leave_gate = MtEventCreate(nullptr);
        g_live_before = live;
        MtEventReset(g_gate);
        g_answers.clear();
        Reactor r;
        auto *apc = new HvApc(&r, 2, idle_timeout);
        ASSERT_EQ(apc->QueueRequest(new Square(1, true)), 1);
        ASSERT_EQ(apc->QueueRequest(new Square(2, true)), 1);
        ASSERT_TRUE(WaitUntil([] { return g_running == 2; }));
        HvApc__set_worker_hook([](int point) {
            if (point == APC_HOOK_TOOK)
                return;
            g_leaving++;
            MtEventWait(g_leave_gate, 20000);
            if (HvApc__live_shared() == g_live_before)
                g_state_gone_while_leaving = true;
        });
        MtEventSet(g_gate, MT_EVENT_MANUAL);
        ASSERT_TRUE(PollUntil(r, [] { return Answers() == 2; }));
        if (idle_timeout != -1) {
            ASSERT_TRUE(WaitUntil([] { return g_leaving == 2; }));
        }
        delete apc;
        ASSERT_TRUE(WaitUntil([&] { return g_leaving >= 2 || HvApc__live_shared() == live; }));
        MtEventSet(g_leave_gate, MT_EVENT_MANUAL);
        EXPECT_TRUE(WaitUntil([&] { return HvApc__live_shared() == live; }));
        EXPECT_FALSE(g_state_gone_while_leaving);
        HvApc__set_worker_hook(nullptr);
        MtEventDestroy(g_leave_gate);
    }
}

TEST(PoolSize, ZeroMakesAnUnusablePool)
{
    Reactor r;
    HvApc apc(&r, 0, -1);
    EXPECT_FALSE(apc.usable());
    Square s(1);
    EXPECT_EQ(apc.QueueRequest(&s), 0);
}

} // namespace
