// Hash table and heap against the standard library containers on the same
// keys: integer keys into a table sized for them, and elements with random
// double priorities pushed and then popped in order. Creating and tearing
// down the containers is left out of the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/container/hash.h"
#include "base/container/heap.h"

namespace {

std::vector<intptr_t> shuffled_keys(int n)
{
    std::vector<intptr_t> keys(static_cast<size_t>(n));
    std::iota(keys.begin(), keys.end(), 17);
    std::mt19937_64 rng(42);
    for (intptr_t &k : keys)
        k = k * 2654435761 % 1000000007;
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

std::vector<double> priorities(int n, uint64_t seed = 7)
{
    std::vector<double> out(static_cast<size_t>(n));
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(0, 1e6);
    for (double &p : out)
        p = dist(rng);
    return out;
}

void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

void BM_HashInsert(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        hv_hash *t = _hash_create(int(keys.size()), nullptr, nullptr, 0, __FILE__, __LINE__);
        state.ResumeTiming();
        for (intptr_t k : keys)
            hash_insert(t, P(k), P(k));
        state.PauseTiming();
        hash_destroy(t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsert(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto *m = new std::unordered_map<intptr_t, intptr_t>;
        m->reserve(keys.size());
        state.ResumeTiming();
        for (intptr_t k : keys)
            (*m)[k] = k;
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashFind(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    hv_hash *t = _hash_create(int(keys.size()), nullptr, nullptr, 0, __FILE__, __LINE__);
    for (intptr_t k : keys)
        hash_insert(t, P(k), P(k));
    for (auto _ : state)
        for (intptr_t k : keys)
            benchmark::DoNotOptimize(hash_lookup(t, P(k)));
    hash_destroy(t);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFind(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    std::unordered_map<intptr_t, intptr_t> m;
    m.reserve(keys.size());
    for (intptr_t k : keys)
        m[k] = k;
    for (auto _ : state)
        for (intptr_t k : keys)
            benchmark::DoNotOptimize(m.find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One fill and drain of the library's heap; only the pushes and pops are
// timed.
void heap_round(benchmark::State &state, const std::vector<intptr_t> &keys, const std::vector<double> &prio)
{
    state.PauseTiming();
    heap_t *h = heap_create(nullptr, nullptr, nullptr);
    state.ResumeTiming();
    for (size_t i = 0; i < keys.size(); ++i)
        heap_insert(h, prio[i], P(keys[i]));
    while (heap_size(h))
        benchmark::DoNotOptimize(heap_pop(h, nullptr));
    state.PauseTiming();
    heap_destroy(h);
    state.ResumeTiming();
}

// The same with the standard library's priority queue.
void queue_round(benchmark::State &state, const std::vector<intptr_t> &keys, const std::vector<double> &prio)
{
    using Entry = std::pair<double, void *>;
    state.PauseTiming();
    auto *q = new std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>;
    state.ResumeTiming();
    for (size_t i = 0; i < keys.size(); ++i)
        q->emplace(prio[i], P(keys[i]));
    while (!q->empty()) {
        benchmark::DoNotOptimize(q->top().second);
        q->pop();
    }
    state.PauseTiming();
    delete q;
    state.ResumeTiming();
}

void BM_HeapPushPop(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto prio = priorities(int(state.range(0)));
    for (auto _ : state)
        heap_round(state, keys, prio);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdQueuePushPop(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto prio = priorities(int(state.range(0)));
    for (auto _ : state)
        queue_round(state, keys, prio);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Fill-and-drain with the priorities of one of 16 sets per iteration: fed
// the same sequence every time, the CPU's branch predictor learns it and the
// figure then measures that learning (and where the code lands) rather than
// the containers.
std::vector<std::vector<double>> priority_sets(int n)
{
    std::vector<std::vector<double>> sets;
    for (uint64_t seed = 100; seed < 116; ++seed)
        sets.push_back(priorities(n, seed));
    return sets;
}

void BM_HeapPushPopVaried(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto sets = priority_sets(int(state.range(0)));
    size_t round = 0;
    for (auto _ : state)
        heap_round(state, keys, sets[round++ % sets.size()]);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdQueuePushPopVaried(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto sets = priority_sets(int(state.range(0)));
    size_t round = 0;
    for (auto _ : state)
        queue_round(state, keys, sets[round++ % sets.size()]);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The event loop's pattern: a heap of n pending calls where each turn takes
// the earliest and schedules a new one later.
void BM_HeapHold(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto prio = priorities(int(state.range(0)));
    heap_t *h = heap_create(nullptr, nullptr, nullptr);
    for (size_t i = 0; i < keys.size(); ++i)
        heap_insert(h, prio[i], P(keys[i]));
    size_t i = 0;
    for (auto _ : state) {
        double due;
        void *e = heap_pop(h, &due);
        heap_insert(h, due + prio[i++ % prio.size()], e);
    }
    heap_destroy(h);
    state.SetItemsProcessed(state.iterations());
}

void BM_StdQueueHold(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto prio = priorities(int(state.range(0)));
    using Entry = std::pair<double, void *>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    for (size_t i = 0; i < keys.size(); ++i)
        q.emplace(prio[i], P(keys[i]));
    size_t i = 0;
    for (auto _ : state) {
        Entry e = q.top();
        q.pop();
        q.emplace(e.first + prio[i++ % prio.size()], e.second);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_HashInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HeapPushPop)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdQueuePushPop)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HeapPushPopVaried)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdQueuePushPopVaried)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HeapHold)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdQueueHold)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
