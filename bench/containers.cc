// Hash table and heap against the standard library containers on the same
// keys: integer keys into a table sized for them, and elements with random
// double priorities pushed and then popped in order, the heap against both
// a bare priority queue and one given the heap's index and tie order.
// Creating and tearing down the containers is left out of the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <queue>
#include <random>
#include <sys/resource.h>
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

// The heap and two standard-library counterparts behind one face.
struct Heap {
    heap_t *h = heap_create(nullptr, nullptr, nullptr);
    Heap() = default;
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;
    ~Heap() { heap_destroy(h); }
    void insert(double priority, void *element) { heap_insert(h, priority, element); }
    void *pop(double *priority) { return heap_pop(h, priority); }
    bool empty() const { return heap_size(h) == 0; }
};

// The standard priority queue ordering the same elements by priority
// alone: no index, and equal priorities leave in any order.
struct BareQueue {
    using Entry = std::pair<double, void *>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    void insert(double priority, void *element) { queue.emplace(priority, element); }
    void *pop(double *priority)
    {
        Entry top = queue.top();
        queue.pop();
        *priority = top.first;
        return top.second;
    }
    bool empty() const { return queue.empty(); }
};

// What the heap offers, built from standard parts: ties leave in insertion
// order, and an index from element to its latest insertion lets an insert
// replace an equal element. A replaced element's queue entry stays and is
// passed over when it comes to the top.
struct KeyedQueue {
    struct Item {
        double priority;
        uint64_t order;
        void *element;
        bool operator>(const Item &o) const
        {
            return priority != o.priority ? priority > o.priority : order > o.order;
        }
    };
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    std::unordered_map<void *, uint64_t> latest;
    uint64_t next_order = 0;

    void insert(double priority, void *element)
    {
        latest[element] = next_order;
        queue.push(Item{priority, next_order++, element});
    }
    void *pop(double *priority)
    {
        for (;;) {
            Item top = queue.top();
            queue.pop();
            auto it = latest.find(top.element);
            if (it != latest.end() && it->second == top.order) {
                latest.erase(it);
                *priority = top.priority;
                return top.element;
            }
        }
    }
    bool empty() const { return latest.empty(); }
};

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <typename Container>
void fill_and_drain_once(Container &c, const std::vector<intptr_t> &keys, const std::vector<double> &prio)
{
    for (size_t i = 0; i < keys.size(); ++i)
        c.insert(prio[i], P(keys[i]));
    double due;
    while (!c.empty())
        benchmark::DoNotOptimize(c.pop(&due));
}

// Rounds of filling the container with n elements and draining it, with
// the priorities of the given sets in turn. The container lives across
// rounds, as the event loop's heap does, and an untimed first round lets
// it reach its size: one made anew each round would take its memory from
// the allocator each time, and whether the allocator had handed those
// pages back to the kernel in between (its own thresholds decide that, not
// the container) would set the figure through page faults, which on a
// busy machine cost tens of microseconds each. The faults per round are
// reported beside the time to show that they stay out of it.
template <typename Container>
void fill_and_drain(benchmark::State &state, const std::vector<std::vector<double>> &sets)
{
    auto keys = shuffled_keys(int(state.range(0)));
    Container c;
    fill_and_drain_once(c, keys, sets[0]);
    size_t round = 0;
    long faults = minor_faults();
    for (auto _ : state)
        fill_and_drain_once(c, keys, sets[round++ % sets.size()]);
    state.counters["faults"] =
        benchmark::Counter(double(minor_faults() - faults), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Container> void BM_PushPop(benchmark::State &state)
{
    fill_and_drain<Container>(state, {priorities(int(state.range(0)))});
}

// Fill-and-drain with the priorities of one of 16 sets per round: fed the
// same sequence every time, the CPU's branch predictor learns it and the
// figure then measures that learning (and where the code lands) rather than
// the containers.
template <typename Container> void BM_PushPopVaried(benchmark::State &state)
{
    std::vector<std::vector<double>> sets;
    for (uint64_t seed = 100; seed < 116; ++seed)
        sets.push_back(priorities(int(state.range(0)), seed));
    fill_and_drain<Container>(state, sets);
}

// The event loop's pattern: n pending calls where each turn takes the
// earliest and schedules it again later.
template <typename Container> void BM_Hold(benchmark::State &state)
{
    auto keys = shuffled_keys(int(state.range(0)));
    auto prio = priorities(int(state.range(0)));
    Container c;
    for (size_t i = 0; i < keys.size(); ++i)
        c.insert(prio[i], P(keys[i]));
    size_t i = 0;
    for (auto _ : state) {
        double due;
        void *e = c.pop(&due);
        c.insert(due + prio[i++ % prio.size()], e);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_HashInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapFind)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPop, Heap)->Name("BM_HeapPushPop")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPop, BareQueue)->Name("BM_StdQueuePushPop")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPop, KeyedQueue)->Name("BM_StdKeyedQueuePushPop")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPopVaried, Heap)->Name("BM_HeapPushPopVaried")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPopVaried, BareQueue)->Name("BM_StdQueuePushPopVaried")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_PushPopVaried, KeyedQueue)
    ->Name("BM_StdKeyedQueuePushPopVaried")
    ->Arg(1000)
    ->Arg(100000);
BENCHMARK_TEMPLATE(BM_Hold, Heap)->Name("BM_HeapHold")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Hold, BareQueue)->Name("BM_StdQueueHold")->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Hold, KeyedQueue)->Name("BM_StdKeyedQueueHold")->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
