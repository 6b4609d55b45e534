// Text write and read, and binary encode and decode, of a small set of 4
// attributes and of a set of 200: three quarters plain values, one quarter
// nested sets of two members each.
#include <benchmark/benchmark.h>

#include <string>

#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"

namespace {

fwset *make_set(int attributes)
{
    fwset *s = fwobj_new("bench");
    // For 200 attributes this gives 150 plain key/value pairs and 50 nested sets; for 4 it gives 3
    // and 1.
    int plain = attributes * 3 / 4;
    for (int i = 0; i < plain; ++i)
        fwobj_put(s, ("key" + std::to_string(i)).c_str(), ("value number " + std::to_string(i * 7)).c_str());
    for (int i = 0; i < attributes - plain; ++i) {
        fwset *sub = fwobj_new(("sub" + std::to_string(i)).c_str());
        fwobj_putint(sub, "port", 18000 + i);
        fwobj_put(sub, "host", "10.0.0.1");
        // sub is never destroyed on its own here; only s is passed to fwset_destroy.
        fwobj_putobj(s, ("obj" + std::to_string(i)).c_str(), sub);
    }
    return s;
}

void BM_TextWrite(benchmark::State &state)
{
    fwset *s = make_set(static_cast<int>(state.range(0)));
    // The written text is discarded each round, so only its making is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(sio_swrite(nullptr, 0, s));
    fwset_destroy(s);
}

void BM_TextRead(benchmark::State &state)
{
    fwset *s = make_set(static_cast<int>(state.range(0)));
    // The text is made once, and the set is destroyed before the loop starts, so only the parse is
    // measured.
    std::string text = sio_swrite(nullptr, 0, s);
    fwset_destroy(s);
    for (auto _ : state)
        fwset_destroy(sio_sread(text.c_str()));
    // Throughput is reported per byte of text parsed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BinaryEncode(benchmark::State &state)
{
    fwset *s = make_set(static_cast<int>(state.range(0)));
    int len = 0;
    // len, filled in through EncodeFwset, is reported as the bytes counter once the loop ends.
    for (auto _ : state)
        FreeEncodedSet(EncodeFwset(s, &len, 0, nullptr));
    state.counters["bytes"] = len;
    fwset_destroy(s);
}

void BM_BinaryDecode(benchmark::State &state)
{
    fwset *s = make_set(static_cast<int>(state.range(0)));
    int len = 0;
    // The set is encoded once before timing. buf must outlive every decode, so it is freed only
    // after the loop.
    unsigned char *buf = EncodeFwset(s, &len, 0, nullptr);
    fwset_destroy(s);
    for (auto _ : state)
        fwset_destroy(DecodeFwset(buf, len, nullptr));
    FreeEncodedSet(buf);
}

} // namespace

// Each benchmark runs twice: once with the small set of 4 and once with the set of 200.
BENCHMARK(BM_TextWrite)->Arg(4)->Arg(200);
BENCHMARK(BM_TextRead)->Arg(4)->Arg(200);
BENCHMARK(BM_BinaryEncode)->Arg(4)->Arg(200);
BENCHMARK(BM_BinaryDecode)->Arg(4)->Arg(200);
BENCHMARK_MAIN();
