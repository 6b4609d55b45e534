// The per-thread generator in both storage modes: preparation, the TLS
// library's random method over it, re-entry, fork and hourly collection.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "crypto/crypto_rand_test_support.h"
#include "crypto/rand/internal/drbg_state.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/internal/rand_thread.h"

namespace {

using Fwrand = RandTest;

TEST_F(Fwrand, RegistryModeSeedsEachThreadFromTheStoredSeed)
{
    store_big_seed();
    Bytes stored_before(1024);
    ASSERT_EQ(fwprng_registry_read_seed(stored_before.data(), 1024), 1024);

    Bytes a = draw(32), b = draw(32);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(hex(a), hex(b));
    EXPECT_TRUE(lines->has("The PRNG was not initialized properly"));
    EXPECT_EQ(hook_calls, 1) << "no collection time stored yet";
    EXPECT_EQ(draw(65536).size(), 65536u);

    Bytes nonce(16);
    ASSERT_EQ(fwdrbg_registry_read_nonce(nonce.data(), 16), 16);
    EXPECT_EQ(hex(nonce), "00000000000000000000000000000001");
    Bytes stored_after(1024);
    ASSERT_EQ(fwprng_registry_read_seed(stored_after.data(), 1024), 1024);
    EXPECT_NE(hex(stored_after), hex(stored_before)) << "a seed is never used twice";

    Bytes other;
    std::thread([&] { other = draw(32); }).join();
    ASSERT_EQ(other.size(), 32u);
    EXPECT_NE(hex(other), hex(a));
    ASSERT_EQ(fwdrbg_registry_read_nonce(nonce.data(), 16), 16);
    EXPECT_EQ(hex(nonce), "00000000000000000000000000000002") << "each instantiation counts";
}

// Without enough entropy the generator fails, and so must every draw of the
// TLS library made through it: a draw reported good would hand out an
// unfilled buffer as key material.
TEST_F(Fwrand, TlsLibraryDrawsFromTheGeneratorAndFailsWithIt)
{
    fwrand_sethook(nullptr);
    ASSERT_EQ(start_state_file_mode(), 0); // also installs the random method
    unsigned char buf[32];
    EXPECT_EQ(fwrand_gen(buf, sizeof buf), -1);
    EXPECT_EQ(RAND_bytes(buf, sizeof buf), 0);
    EXPECT_EQ(RAND_status(), 0);
    EXPECT_EQ(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), nullptr);

    store_big_seed();
    ASSERT_EQ(fwrand_gen(buf, sizeof buf), 0);
    EXPECT_EQ(RAND_status(), 1);
    drbg_st *drbg = hvprng__thread_drbg();
    int pos = drbg->out_pos;
    EXPECT_EQ(RAND_bytes(buf, sizeof buf), 1);
    EXPECT_EQ(drbg->out_pos, pos + 32);
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EXPECT_NE(key, nullptr);
    EXPECT_GT(drbg->out_pos, pos + 32) << "key generation drew from the generator";
    EVP_PKEY_free(key);
}

int reentry_result;
int reentering_hook(unsigned char *buf, int size)
{
    reentry_result = fwrand_gen(buf, size);
    return size;
}

TEST_F(Fwrand, DrawFromInsideTheGeneratorFailsInsteadOfDeadlocking)
{
    store_big_seed();
    reentry_result = 1;
    fwrand_sethook(reentering_hook);
    EXPECT_EQ(draw(32).size(), 32u);
    EXPECT_EQ(reentry_result, -1);
    EXPECT_TRUE(lines->has("fwrand_gen: called again from inside the random generator"));
}

// The run-time's own process id is only renewed by hv_fork; a child of a
// plain fork must notice too.
TEST_F(Fwrand, ChildAfterForkPreparesItsOwnGenerator)
{
    store_big_seed();
    ASSERT_EQ(draw(32).size(), 32u);
    store_big_seed();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lines->clear();
        Bytes bytes = draw(32);
        bool noticed = lines->has("is_initialized: new process or forked");
        _exit(bytes.size() == 32 && write(fds[1], bytes.data(), 32) == 32 && noticed ? 0 : 1);
    }
    close(fds[1]);
    Bytes from_child(32);
    ssize_t got = read(fds[0], from_child.data(), 32);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, 32);
    EXPECT_NE(hex(from_child), hex(draw(32)));
}

TEST_F(Fwrand, PreparationCollectsWhenTheLastCollectionIsOldOrTheSeedShort)
{
    struct Case {
        time_t age; // of the stored collection time; negative: in the future
        int seed_len;
        int collections;
        bool ready;
    } cases[] = {
        {10, 1024, 0, true},
        {3601, 1024, 1, true},
        {-1000, 1024, 1, true}, // a time in the future counts as none
        // A stored seed is credited 500 a byte: 512 bytes are just enough
        // for the reseed, 511 make it collect first.
        {10, 512, 0, true},
        {10, 511, 1, true},
        // A short seed is used but still makes the preparation collect; its
        // credit is too low, so the reseed collects once more and fails.
        {10, 10, 2, false},
    };
    for (const Case &c : cases) {
        hvprng__reset_thread();
        hook_calls = 0;
        Bytes seed = counting(9, static_cast<size_t>(c.seed_len));
        ASSERT_EQ(fwprng_registry_write_seed(seed.data(), c.seed_len), 0);
        ASSERT_EQ(fwprng_set_entropy_collection_time(time(nullptr) - c.age), 0);
        lines->clear();
        EXPECT_EQ(draw(32).size(), c.ready ? 32u : 0u) << c.age << " " << c.seed_len;
        EXPECT_EQ(hook_calls, c.collections) << c.age << " " << c.seed_len;
        if (c.seed_len < 20) {
            EXPECT_TRUE(lines->has("rand_add_seedfile: Seed is too short (10)."));
        }
    }
}

// A collection runs the commands it is given, each output credited as the
// system's commands are (/dev/urandom at 1000 a byte, anything else at 10),
// with neither a hook nor a stored seed to help. A first draw collects at
// most twice (preparation, then the reseed once more) and the reseed needs
// 256000: 128 bytes of /dev/urandom are enough, 100 are not.
TEST_F(Fwrand, CollectionCreditsTheOutputOfTheCommandsItIsGiven)
{
    unsetenv("VELT_PACKAGE_CLASS"); // put back by the fixture
    fwrand_sethook(nullptr);
    struct Case {
        const char *command;
        bool ready;
    } cases[] = {
        {"/usr/bin/head -c 128 /dev/urandom 2>&1", true},
        {"/usr/bin/head -c 100 /dev/urandom 2>&1", false},
        {"/bin/echo 'twenty bytes or more, at ten a byte' 2>&1", false},
    };
    for (const Case &c : cases) {
        hvprng__reset_thread();
        hvprng__use_entropy_commands(&c.command, 1);
        EXPECT_EQ(draw(32).size(), c.ready ? 32u : 0u) << c.command;
    }
    hvprng__use_entropy_commands(nullptr, 0);
}

TEST_F(Fwrand, HourOldThreadCollectsAgainAndCallersSeedsReseed)
{
    store_big_seed();
    ASSERT_EQ(fwprng_set_entropy_collection_time(time(nullptr)), 0);
    ASSERT_EQ(draw(32).size(), 32u);
    EXPECT_EQ(hook_calls, 0);
    rand__thread().last_collection = time(nullptr) - 3601;
    ASSERT_EQ(draw(32).size(), 32u);
    EXPECT_EQ(hook_calls, 1);

    EXPECT_EQ(fwrand_add_seed(nullptr, 0), -1);
    EXPECT_TRUE(lines->has("fwrand_add_seed: Got empty seed."));
    Bytes little(100, 1);
    EXPECT_EQ(fwrand_add_seed(little.data(), 100), -1) << "too little credit";
    Bytes plenty(2560, 2);
    EXPECT_EQ(fwrand_add_seed(plenty.data(), 2560), 0);
    // Callers' bytes are credited 100 each, and the reseed used the credit
    // up: 2559 bytes are one short of it, one more makes up for it.
    EXPECT_EQ(fwrand_add_seed(plenty.data(), 2559), -1);
    EXPECT_EQ(fwrand_add_seed(plenty.data(), 1), 0);
}

} // namespace
