// RSA-2048 signing handed to the offload daemon (the tests' stand-in
// daemon, which computes with the TLS library) against the same signing in
// this process, both in one benchmark so that their ratio comes from one
// run; and the round trip of one request and response that the daemon
// answers without computing. The daemon appends a line per answered
// operation, which the benchmark counts to show that every offered
// signature really went to the daemon.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/util/hvBinBuf.h"
#include "bench/support/scratch_generator.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/viru/viru.h"
#include "runtime/product/hvfile.h"
#include "runtime/registry/hvxreg.h"

namespace {

// The product tree, in the program's scratch directory (removed at exit),
// and the stand-in daemon's log in it.
const std::string &tree()
{
    static const std::string path = process_scratch_dir() + "/viru";
    return path;
}
std::string log_file()
{
    return tree() + "/daemon.log";
}

int put_text(const char *path, const char *name, const std::string &text)
{
    registry_entry *key = nullptr;
    if (HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path, &key) != 0)
        return -1;
    int rc = HvxRegSetValueEx(key, name, 0, HVXREG_SZ, text.c_str(), static_cast<int>(text.size() + 1));
    HvxRegCloseKey(key);
    return rc;
}

long served()
{
    std::ifstream in(log_file());
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

fwPubKey *rsa_key()
{
    static fwPubKey *key = [] {
        EVP_PKEY *evp = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        hvBinBuf der;
        fwPubKey *made =
            evp && hvRSA_to_buf(evp, der, 1) == 0
                ? fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, der.Data(), static_cast<int>(der.Len()))
                : nullptr;
        EVP_PKEY_free(evp);
        return made;
    }();
    return key;
}

// The product tree with the daemon, VIRU_FORCE=1, and signatures offered
// (100 ms apart, as the client connects no faster) until the daemon answers
// one; whether it did.
bool daemon_ready()
{
    static bool ready = [] {
        if (!bench_start_generator() || !rsa_key())
            return false;
        std::filesystem::create_directories(tree() + "/shared/bin");
        std::filesystem::create_directories(tree() + "/product/conf");
        std::filesystem::create_symlink(VIRU_TEST_DAEMON, tree() + "/shared/bin/zodar");
        if (put_text("SOFTWARE\\Halvorn\\rozizeru", "CurrentVersion", "V1") != 0 ||
            put_text("SOFTWARE\\Halvorn\\rozizeru\\V1", "HVDIR", tree() + "/shared") != 0)
            return false;
        setenv("FWDIR", (tree() + "/product").c_str(), 1);
        hvdir_init(nullptr, nullptr);
        setenv("VIRU_FORCE", "1", 1);
        setenv("VIRU_TEST_DAEMON_LOG", log_file().c_str(), 1);
        if (!viru_should_use())
            return false;
        std::vector<unsigned char> digest(32, 0x5a), sig(256);
        for (int i = 0; i < 50 && served() == 0; ++i) {
            rsa_key()->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(110));
        }
        return served() > 0;
    }();
    return ready;
}

double micros_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

static void BM_RsaSign2048_DaemonVsInProcess(benchmark::State &state)
{
    if (!daemon_ready()) {
        state.SkipWithError("the test daemon did not answer");
        return;
    }
    fwPubKey *key = rsa_key();
    std::vector<unsigned char> digest(32, 0x5a), sig(256);
    double daemon_us = 0, local_us = 0;
    long before = served();
    for (auto _ : state) {
        viru_enable_usage();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256));
        daemon_us += micros_since(start);
        viru_stop_usage();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, sig.data(), 256));
        local_us += micros_since(start);
    }
    viru_enable_usage();
    double n = static_cast<double>(state.iterations());
    state.counters["daemon_us"] = daemon_us / n;
    state.counters["in_process_us"] = local_us / n;
    state.counters["ratio"] = daemon_us / local_us;
    state.counters["served"] = static_cast<double>(served() - before) / n;
}
BENCHMARK(BM_RsaSign2048_DaemonVsInProcess)->Unit(benchmark::kMicrosecond);

// A request the daemon refuses at once (a key of one byte): the cost of the
// exchange itself, random refill included once the pool is full.
static void BM_DaemonRoundTrip(benchmark::State &state)
{
    if (!daemon_ready()) {
        state.SkipWithError("the test daemon did not answer");
        return;
    }
    const unsigned char junk[1] = {0};
    unsigned char out[64];
    long before = served();
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(viru_ecdh_compute_key(sizeof out, out, 1, junk, 1, junk, 415, &result));
    }
    state.counters["served"] =
        static_cast<double>(served() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DaemonRoundTrip)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
