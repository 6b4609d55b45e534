// The digest interface and the random generator against the TLS library
// used bare: hv_md_hashbuf against EVP_Digest, hv_md_hmac against HMAC, and
// fwrand_gen (per-thread Hash_DRBG behind a 512-byte output block) against
// a bare HASH-DRBG of the TLS library. Each pair runs in the same process,
// so their ratio is measured in one run.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/registry/registry.h"
#include "bench/support/scratch_generator.h"
#include "crypto/md/hv_md.h"
#include "crypto/rand/fwrand.h"

// Fills len bytes with the low byte of i * 13, a fixed pattern so that both sides of each pair
// hash the same input; for example, i = 20 gives 260, which is stored as 4.
static std::vector<unsigned char> input(size_t len)
{
    std::vector<unsigned char> bytes(len);
    for (size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13);
    return bytes;
}

// The fixed 32-byte key that both HMAC benchmarks use, so hv_md_hmac and HMAC compute the same
// MAC.
static const unsigned char key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

static void BM_hv_md_hashbuf(benchmark::State &state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char out[HV_MD_MAX_SIZE];
    // SHA-256 over the whole buffer on every pass; SetBytesProcessed turns the time into bytes per
    // second, so the 64-byte and 4096-byte runs can be compared per byte.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            hv_md_hashbuf(data.data(), static_cast<unsigned>(data.size()), out, sizeof out, FW_MD_SHA256));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_hv_md_hashbuf)->Arg(64)->Arg(4096);

static void BM_EVP_Digest(benchmark::State &state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char out[HV_MD_MAX_SIZE];
    // No engine is given and the length output is null, because the SHA-256 size is known.
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_Digest(data.data(), data.size(), out, nullptr, EVP_sha256(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_EVP_Digest)->Arg(64)->Arg(4096);

static void BM_hv_md_hmac(benchmark::State &state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char out[HV_MD_MAX_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(hv_md_hmac(data.data(), static_cast<unsigned>(data.size()), key, sizeof key,
                                            out, sizeof out, FW_MD_SHA256));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_hv_md_hmac)->Arg(64)->Arg(4096);

static void BM_HMAC(benchmark::State &state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char out[HV_MD_MAX_SIZE];
    // HMAC writes the MAC length here; the benchmark does not read it.
    unsigned len = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(HMAC(EVP_sha256(), key, sizeof key, data.data(), data.size(), out, &len));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_HMAC)->Arg(64)->Arg(4096);

static void BM_fwrand_gen(benchmark::State &state)
{
    // When the generator does not start, the benchmark is skipped before the loop, so no failed
    // calls get timed.
    if (!bench_start_generator()) {
        state.SkipWithError("the random generator could not be started");
        return;
    }
    std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(fwrand_gen(out.data(), static_cast<int>(out.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_fwrand_gen)->Arg(16)->Arg(512)->Arg(4096);

// The TLS library's HASH-DRBG (SHA-256) seeded from the system, as a
// program would use it without this library.
static void BM_openssl_hash_drbg(benchmark::State &state)
{
    // If the fetch fails, rand is null and ctx stays null; the skip branch covers both cases, and
    // the frees at the end accept null.
    EVP_RAND *rand = EVP_RAND_fetch(nullptr, "HASH-DRBG", nullptr);
    EVP_RAND_CTX *ctx = rand ? EVP_RAND_CTX_new(rand, nullptr) : nullptr;
    // Selects SHA256 as the DRBG's digest; a buffer size of 0 makes the library take the string's
    // length itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_end()};
    // Strength 256, no prediction resistance and no personalisation string; instantiation is also
    // what seeds the DRBG.
    if (!ctx || !EVP_RAND_instantiate(ctx, 256, 0, nullptr, 0, params)) {
        state.SkipWithError("no HASH-DRBG in the TLS library");
    } else {
        std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(EVP_RAND_generate(ctx, out.data(), out.size(), 256, 0, nullptr, 0));
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    }
    // Reached on both the skip path and the measured path, so the context and the fetched
    // algorithm are always released.
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_free(rand);
}
BENCHMARK(BM_openssl_hash_drbg)->Arg(16)->Arg(512)->Arg(4096);

BENCHMARK_MAIN();
