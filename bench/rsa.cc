// The software RSA key against the TLS library used bare, each pair in the
// same run: 2048-bit signing, verifying and decrypting through the key
// object (a fresh context per operation, DigestInfo built by the library)
// against direct EVP_PKEY calls with the digest set on the context, and the
// library's key generation (auxiliary primes, Lucas test) against
// EVP_PKEY_keygen. Both sides draw from the library's random generator.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/registry/registry.h"
#include "base/util/hvBinBuf.h"
#include "bench/support/scratch_generator.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rsa/hvGenRSA.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"

static EVP_PKEY *evp_key()
{
    static EVP_PKEY *key = [] {
        bench_start_generator();
        return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    }();
    return key;
}

// The same key as a key object.
static fwPubKey *key_object()
{
    static fwPubKey *key = [] {
        hvBinBuf der;
        if (hvRSA_to_buf(evp_key(), der, 1) != 0)
            return static_cast<fwPubKey *>(nullptr);
        return fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, der.Data(), static_cast<int>(der.Len()));
    }();
    return key;
}

static const std::vector<unsigned char> digest(32, 0x5a);

static EVP_PKEY_CTX *evp_ctx(int (*init)(EVP_PKEY_CTX *), bool with_md)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(evp_key(), nullptr);
    if (ctx && (init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
                (with_md && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) != 1))) {
        EVP_PKEY_CTX_free(ctx);
        ctx = nullptr;
    }
    return ctx;
}

static void BM_fwPubKey_Sign(benchmark::State &state)
{
    fwPubKey *key = key_object();
    std::vector<unsigned char> sig(256);
    for (auto _ : state)
        benchmark::DoNotOptimize(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256));
}
BENCHMARK(BM_fwPubKey_Sign);

static void BM_EVP_PKEY_sign(benchmark::State &state)
{
    // The key is made on first use: here, not in the first timed signature
    // when this benchmark runs alone.
    evp_key();
    std::vector<unsigned char> sig(256);
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = evp_ctx(EVP_PKEY_sign_init, true);
        size_t len = sig.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()));
        EVP_PKEY_CTX_free(ctx);
    }
}
BENCHMARK(BM_EVP_PKEY_sign);

static std::vector<unsigned char> signature()
{
    std::vector<unsigned char> sig(256);
    key_object()->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256);
    return sig;
}

static void BM_fwPubKey_Verify(benchmark::State &state)
{
    fwPubKey *key = key_object();
    std::vector<unsigned char> sig = signature();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            key->Verify(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256));
}
BENCHMARK(BM_fwPubKey_Verify);

static void BM_EVP_PKEY_verify(benchmark::State &state)
{
    std::vector<unsigned char> sig = signature();
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = evp_ctx(EVP_PKEY_verify_init, true);
        benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()));
        EVP_PKEY_CTX_free(ctx);
    }
}
BENCHMARK(BM_EVP_PKEY_verify);

static std::vector<unsigned char> sealed()
{
    std::vector<unsigned char> out(256);
    key_object()->Encrypt(FW_PKOP_RAW, digest.data(), 32, out.data(), 256);
    return out;
}

static void BM_fwPubKey_Decrypt(benchmark::State &state)
{
    fwPubKey *key = key_object();
    std::vector<unsigned char> in = sealed();
    std::vector<unsigned char> out(256);
    for (auto _ : state)
        benchmark::DoNotOptimize(key->Decrypt(FW_PKOP_RAW, in.data(), 256, out.data(), 256));
}
BENCHMARK(BM_fwPubKey_Decrypt);

static void BM_EVP_PKEY_decrypt(benchmark::State &state)
{
    std::vector<unsigned char> in = sealed();
    std::vector<unsigned char> out(256);
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = evp_ctx(EVP_PKEY_decrypt_init, false);
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size()));
        EVP_PKEY_CTX_free(ctx);
    }
}
BENCHMARK(BM_EVP_PKEY_decrypt);

static void BM_hvGenRSA(benchmark::State &state)
{
    bench_start_generator();
    for (auto _ : state)
        EVP_PKEY_free(hvGenRSA(static_cast<int>(state.range(0)), 65537));
}
BENCHMARK(BM_hvGenRSA)->Arg(2048)->Iterations(20)->Unit(benchmark::kMillisecond);

static void BM_EVP_PKEY_keygen(benchmark::State &state)
{
    bench_start_generator();
    for (auto _ : state)
        EVP_PKEY_free(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_EVP_PKEY_keygen)->Arg(2048)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
