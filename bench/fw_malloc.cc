// The pooled allocator against the system allocator for 32-byte records:
// one record at a time, and a run of records made and then released, as a
// set copy or a hash table does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/mem/fw_malloc.h"

static const unsigned kRecord = 32;

static void BM_fw_malloc_pair(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = fw_malloc(kRecord);
        benchmark::DoNotOptimize(p);
        fw_free(p);
    }
}
BENCHMARK(BM_fw_malloc_pair);

static void BM_malloc_pair(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = malloc(kRecord);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_malloc_pair);

static void BM_fw_malloc_run(benchmark::State &state)
{
    std::vector<void *> records(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (void *&p : records)
            p = fw_malloc(kRecord);
        benchmark::DoNotOptimize(records.data());
        for (void *p : records)
            fw_free(p);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_fw_malloc_run)->Arg(1000)->Arg(100000);

static void BM_malloc_run(benchmark::State &state)
{
    std::vector<void *> records(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (void *&p : records)
            p = malloc(kRecord);
        benchmark::DoNotOptimize(records.data());
        for (void *p : records)
            free(p);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_malloc_run)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
