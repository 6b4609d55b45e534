// The worker-thread framework: the cost of one event through a reactor when
// the posting thread also polls, and when another thread posts; and the
// round trip of trivial requests through the work pool, from QueueRequest
// to the result handler in the polling thread, for pools of 1 and 4
// workers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "runtime/worker/HvApc.h"
#include "runtime/worker/Reactor.h"

namespace {

class Sink : public RObject {
public:
    int signal_handler(REvent *) override
    {
        ++delivered;
        return ROBJ_DONE;
    }
    long delivered = 0;
};

void BM_ReactorSameThread(benchmark::State &state)
{
    Reactor reactor;
    auto *sink = new Sink;
    unsigned int rid = reactor.regobj(sink);
    for (auto _ : state) {
        reactor.signal(rid, nullptr);
        reactor.poll(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReactorSameThread);

void BM_ReactorFromAnotherThread(benchmark::State &state)
{
    const long batch = state.range(0);
    Reactor reactor;
    auto *sink = new Sink;
    unsigned int rid = reactor.regobj(sink);
    // One poster thread for the whole run, started before the timed loop:
    // each repetition asks it for a batch instead of paying for a thread's
    // start and join.
    std::atomic<long> asked{0};
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        for (long posted = 0; !stop.load(std::memory_order_acquire);) {
            if (asked.load(std::memory_order_acquire) == posted) {
                std::this_thread::yield();
                continue;
            }
            for (long i = 0; i < batch; ++i)
                reactor.signal(rid, nullptr);
            ++posted;
        }
    });
    for (auto _ : state) {
        long target = sink->delivered + batch;
        asked.fetch_add(1, std::memory_order_release);
        while (sink->delivered < target)
            reactor.poll(-1);
    }
    stop.store(true, std::memory_order_release);
    poster.join();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ReactorFromAnotherThread)->Arg(10000)->UseRealTime();

long g_answered;

class Nop : public HvApcServant {
public:
    explicit Nop(long id) : id(id) {}
    void task_handler() override {}
    int result_handler(TmWaitResult, HvApc *) override
    {
        ++g_answered;
        return 1;
    }
    bool operator==(const HvApcServant &other) const override
    {
        return static_cast<const Nop &>(other).id == id;
    }
    unsigned int hash() override { return static_cast<unsigned int>(id); }
    HvApcServant *clone() override { return new Nop(id); }
    long id;
};

void BM_PoolRoundTrip(benchmark::State &state)
{
    const long batch = 1000;
    Reactor reactor;
    auto *pool = new HvApc(&reactor, static_cast<int>(state.range(0)), -1);
    long next = 0;
    auto round_trip = [&] {
        long target = g_answered + batch;
        for (long i = 0; i < batch; ++i)
            pool->QueueRequest(new Nop(next++));
        while (g_answered < target)
            reactor.poll(-1);
    };
    // The pool starts its workers when requests wait: a first batch, not
    // timed, starts them.
    round_trip();
    for (auto _ : state)
        round_trip();
    state.SetItemsProcessed(state.iterations() * batch);
    delete pool;
}
BENCHMARK(BM_PoolRoundTrip)->Arg(1)->Arg(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
