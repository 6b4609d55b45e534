// Public values of the group "skip1024" (400-bit private keys) in the same
// run: the precomputed fixed-base table's GenPub against the TLS library's
// constant-time Montgomery exponentiation with a ready Montgomery context,
// and the building of the table itself.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rand.h>

#include <vector>

#include "crypto/dh/dh_groups.h"
#include "crypto/dh/dh_precompute.h"

// Fresh private keys, so that no run sees the same exponent twice in a row.
static std::vector<unsigned char> private_keys(int bytes, int count)
{
    std::vector<unsigned char> keys(static_cast<size_t>(bytes) * static_cast<size_t>(count));
    RAND_bytes(keys.data(), static_cast<int>(keys.size()));
    return keys;
}

enum { KEYS = 64 };

static void BM_GenPub(benchmark::State &state)
{
    fwDhParams group("skip1024", 0);
    hvDHPreCompute pc(group.Mod(), group.ModLen(), group.Gen(), group.GenLen(), group.PrivBits());
    int bytes = pc.Bytes();
    std::vector<unsigned char> keys = private_keys(bytes, KEYS);
    BIGNUM *y = BN_new();
    int i = 0;
    for (auto _ : state) {
        bool ok = pc.GenPub(y, &keys[static_cast<size_t>(i % KEYS) * static_cast<size_t>(bytes)], bytes);
        benchmark::DoNotOptimize(ok);
        ++i;
    }
    BN_free(y);
}
BENCHMARK(BM_GenPub);

static void BM_ModExpMontConsttime(benchmark::State &state)
{
    fwDhParams group("skip1024", 0);
    BIGNUM *p = BN_bin2bn(group.Mod(), group.ModLen(), nullptr);
    BIGNUM *g = BN_bin2bn(group.Gen(), group.GenLen(), nullptr);
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mont, p, ctx);
    int bytes = group.PrivBytes();
    std::vector<unsigned char> keys = private_keys(bytes, KEYS);
    std::vector<BIGNUM *> exponents;
    for (int k = 0; k < KEYS; ++k) {
        BIGNUM *x = BN_bin2bn(&keys[static_cast<size_t>(k) * static_cast<size_t>(bytes)], bytes, nullptr);
        BN_set_flags(x, BN_FLG_CONSTTIME);
        exponents.push_back(x);
    }
    BIGNUM *y = BN_new();
    int i = 0;
    for (auto _ : state) {
        int ok = BN_mod_exp_mont_consttime(y, g, exponents[static_cast<size_t>(i % KEYS)], p, ctx, mont);
        benchmark::DoNotOptimize(ok);
        ++i;
    }
    for (BIGNUM *x : exponents)
        BN_free(x);
    BN_free(y);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
    BN_free(g);
    BN_free(p);
}
BENCHMARK(BM_ModExpMontConsttime);

// The one-time cost GenPub pays back: 50 rows of 256 table entries.
static void BM_BuildPrecomputation(benchmark::State &state)
{
    fwDhParams group("skip1024", 0);
    for (auto _ : state) {
        hvDHPreCompute pc(group.Mod(), group.ModLen(), group.Gen(), group.GenLen(), group.PrivBits());
        benchmark::DoNotOptimize(pc.OK());
    }
}
BENCHMARK(BM_BuildPrecomputation)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
