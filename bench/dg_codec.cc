// Encoding and decoding a record body of 20 fields (integers, addresses,
// ports, a 64-bit time, strings and a block) with dg_printf and dg_scanf,
// over a fixed caller buffer and over a growable heap body. The counter
// "allocs" is the number of malloc, calloc and realloc calls per record.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>

#include "bench/support/counting_malloc.h"
#include "session/codec/dg.h"

static std::atomic<long> allocations{0};

void bench_note_alloc()
{
    allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace {

const char kRecordFormat[] = "ddsaaphpdsLdcsbddsdd";
const unsigned char kBlock[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

int encode(_NexalDatagram *dg)
{
    return dg_printf(dg, kRecordFormat, 1001, 42, "fw-gateway-01", htonl(0x0A000001), htonl(0xC0A80102),
                     static_cast<int>(htons(18184)), 6, static_cast<int>(htons(443)), 3, "accept",
                     static_cast<int64_t>(1700000000123), -1, 'I', "Security Gateway/Management", kBlock,
                     static_cast<int>(sizeof kBlock), 17, 0, "https", 123456, 7);
}

int decode(_NexalDatagram *dg)
{
    int32_t d[9];
    uint32_t a[2];
    uint16_t p[2];
    int16_t h;
    int64_t l;
    char c;
    char *s[5], *b;
    int n;
    int rc = dg_scanf(dg, kRecordFormat, &d[0], &d[1], &s[0], &a[0], &a[1], &p[0], &h, &p[1], &d[2], &s[1],
                      &l, &d[3], &c, &s[2], &b, &n, &d[4], &d[5], &s[3], &d[6], &d[7]);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(s);
    return rc;
}

void report(benchmark::State &state, long allocated)
{
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

void BM_FixedEncodeDecode(benchmark::State &state)
{
    char buffer[512];
    long before = allocations.load();
    for (auto _ : state) {
        _NexalDatagram dg;
        dg_init(&dg, nullptr, 0x404, buffer, sizeof buffer);
        if (encode(&dg) != 0 || decode(&dg) != 0)
            state.SkipWithError("record did not round-trip");
    }
    report(state, allocations.load() - before);
}

void BM_FixedEncode(benchmark::State &state)
{
    char buffer[512];
    long before = allocations.load();
    for (auto _ : state) {
        _NexalDatagram dg;
        dg_init(&dg, nullptr, 0x404, buffer, sizeof buffer);
        benchmark::DoNotOptimize(encode(&dg));
        benchmark::ClobberMemory();
    }
    report(state, allocations.load() - before);
}

void BM_Decode(benchmark::State &state)
{
    char buffer[512];
    _NexalDatagram dg;
    dg_init(&dg, nullptr, 0x404, buffer, sizeof buffer);
    encode(&dg);
    state.counters["body_bytes"] = dg.length;
    long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(&dg));
    report(state, allocations.load() - before);
}

// The initial size and the step are a quarter of the body, so every record
// grows its body three times.
void BM_GrowableEncodeDecode(benchmark::State &state)
{
    long before = allocations.load();
    for (auto _ : state) {
        _NexalDatagram dg;
        dg_init_with_realloc(&dg, nullptr, 0x404, 48, 48);
        if (encode(&dg) != 0 || decode(&dg) != 0)
            state.SkipWithError("record did not round-trip");
        dg_destroy(&dg);
    }
    report(state, allocations.load() - before);
}

} // namespace

BENCHMARK(BM_FixedEncodeDecode);
BENCHMARK(BM_FixedEncode);
BENCHMARK(BM_Decode);
BENCHMARK(BM_GrowableEncodeDecode);
BENCHMARK_MAIN();
