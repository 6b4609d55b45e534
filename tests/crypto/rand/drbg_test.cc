// The Hash_DRBG: published-form test values, its limits, its pool and its
// continuous test.
#include "crypto/rand/drbg.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_registry_test_support.h"
#include "crypto/crypto_test_support.h"
#include "crypto/rand/internal/drbg_state.h"
#include "support/secret_watch.h"

namespace {

// A scratch registry and a counted restart, in case a repeated block makes
// the continuous test call for one.
using Drbg = RegistryTest;

// Deleter that lets State free a generator through hash_drbg_dealloc.
struct Release {
    void operator()(drbg_st *state) const { hash_drbg_dealloc(state); }
};
using State = std::unique_ptr<drbg_st, Release>;

// Instantiated from entropy 00..1f, nonce 20..2f, personalisation 40..5f
// (or from another first byte).
State counting_state(drbg_entropy_fn entropy = nullptr, unsigned char pers_start = 0x40)
{
    // The entropy callback goes through as given. A null one leaves the generator unable to reseed
    // by itself, as the last case of GenerateReseedsFromThePoolWhenDue shows.
    Bytes e = counting(0x00, 32), n = counting(0x20, 16), p = counting(pers_start, 32);
    return State(hash_drbg_instantiate_e(e.data(), 32, n.data(), 16, p.data(), 32, 256, entropy));
}

// Returns the output's hex, or "<failed>" on any nonzero result, so both outcomes compare as
// strings.
std::string generate(drbg_st *state, size_t len)
{
    Bytes out(len);
    return hash_drbg_generate_e(state, out.data(), len) == 0 ? hex(out) : "<failed>";
}

TEST_F(Drbg, CountingInputsGiveTheKnownValues)
{
    State state = counting_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(generate(state.get(), 32), "7eee07d543388dfb3472e54a40ecf84f93ae2985b2f1fb41e8b860dfea26ebf8");
    Bytes reseed = counting(0x80, 32);
    ASSERT_EQ(hash_drbg_reseed_e(state.get(), reseed.data(), 32), 0);
    EXPECT_EQ(generate(state.get(), 32), "370124e90e58ff9bb752fb7ba3c2950401151f2b7ad813b09ef1b34ef5ceb83a");
    EXPECT_EQ(hvprngTest(), 1);

    // The inputs count joined: entropy, nonce and personalisation cut
    // elsewhere give the same generator.
    Bytes joined = counting(0x00, 48);
    Bytes p = counting(0x40, 32);
    joined.insert(joined.end(), p.begin(), p.end());
    // The same 80 counting bytes, split 40, 20 and 20 instead of 32, 16 and 32, give the same
    // first block.
    State same(hash_drbg_instantiate_e(joined.data(), 40, joined.data() + 40, 20, joined.data() + 60, 20, 256,
                                       nullptr));
    ASSERT_TRUE(same);
    EXPECT_EQ(generate(same.get(), 32), "7eee07d543388dfb3472e54a40ecf84f93ae2985b2f1fb41e8b860dfea26ebf8");
}

TEST_F(Drbg, RequestAndInputLimits)
{
    DebugLines lines;
    State state = counting_state();
    Bytes big(65536);
    // A request of 65536 bytes is refused and 65535 is accepted. Additional input stops at 4096
    // bytes, while hash_drbg_gen takes the 65536 bytes that the other call refuses.
    EXPECT_EQ(hash_drbg_generate_e(state.get(), big.data(), 65536), -1);
    EXPECT_TRUE(lines.has("hash_drbg_generate_e: request length too big"));
    EXPECT_EQ(hash_drbg_generate_e(state.get(), big.data(), 65535), 0);
    Bytes additional(4097, 1);
    EXPECT_EQ(hash_drbg_generate_e_additional_input(state.get(), big.data(), 32, additional.data(), 4097),
              -1);
    EXPECT_EQ(hash_drbg_generate_e_additional_input(state.get(), big.data(), 32, additional.data(), 4096), 0);
    EXPECT_EQ(hash_drbg_gen(state.get(), big.data(), 65536), 0) << "the output block serves any length";

    Bytes entropy(8192, 3);
    lines.clear();
    // Reseed entropy must be at least 32 bytes and at most 8192 - 56 = 8136; 8137 is refused.
    EXPECT_EQ(hash_drbg_reseed_e(state.get(), entropy.data(), 31), -1);
    EXPECT_TRUE(lines.has("hash_drbg_reseed_e: passed null state or input"));
    EXPECT_EQ(hash_drbg_reseed_e(state.get(), entropy.data(), 8192 - 56), 0);
    EXPECT_EQ(hash_drbg_reseed_e(state.get(), entropy.data(), 8192 - 55), -1);
    EXPECT_TRUE(lines.has("hash_drbg_reseed_e: input too long"));

    // A generator that is allocated but not instantiated refuses reseed with -3 and generate with
    // -1. Initialize takes 48 to 8192 bytes of entropy, and 257 is refused at allocation.
    State fresh(hash_drbg_alloc(256, nullptr));
    EXPECT_EQ(hash_drbg_reseed_e(fresh.get(), entropy.data(), 32), -3) << "not instantiated";
    EXPECT_EQ(hash_drbg_generate_e(fresh.get(), big.data(), 32), -1);
    EXPECT_EQ(hash_drbg_initialize(fresh.get(), entropy.data(), 47, nullptr, 0, nullptr, 0), -1)
        << "the TLS library needs 48 bytes of seed material";
    EXPECT_EQ(hash_drbg_initialize(fresh.get(), entropy.data(), 8193, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(hash_drbg_alloc(257, nullptr), nullptr);
}

TEST_F(Drbg, PoolCompressesWhenFull)
{
    State state(hash_drbg_init(nullptr));
    Bytes bytes(600, 9);
    // 512 bytes fill the pool, and it stays full until the next byte arrives. That byte compresses
    // the pool to 64 bytes and is then added, giving 65.
    hash_drbg_add_sample(state.get(), bytes.data(), 512, 1);
    EXPECT_EQ(state->pool_fill, 512) << "a full pool waits for more bytes";
    hash_drbg_add_sample(state.get(), bytes.data(), 1, 1);
    EXPECT_EQ(state->pool_fill, 65);

    State other(hash_drbg_init(nullptr));
    // 600 bytes in one call: 512 fill the pool, it compresses to 64, and the remaining 88 follow,
    // 152 in all. The call's credit of 5 is counted once.
    hash_drbg_add_sample(other.get(), bytes.data(), 600, 5);
    EXPECT_EQ(other->pool_fill, 64 + 88);
    EXPECT_EQ(other->credit, 5u);
}

TEST_F(Drbg, ExplicitReseedNeedsCreditAndPoolBytes)
{
    struct Case {
        uint64_t credit;
        size_t pool;
        int expected;
    } cases[] = {{255999, 32, -1}, {256000, 32, 0}, {256000, 31, -1}};
    for (const Case &c : cases) {
        State state = counting_state();
        Bytes bytes(c.pool, 5);
        hash_drbg_add_sample(state.get(), bytes.data(), c.pool, c.credit);
        EXPECT_EQ(hash_drbg_explicit_reseed(state.get()), c.expected) << c.credit << " credit, " << c.pool;
        if (c.expected == 0) {
            EXPECT_EQ(state->credit, 0u) << "the reseed uses the credit up";
        }
    }
}

TEST_F(Drbg, GenerateReseedsFromThePoolWhenDue)
{
    // The pool is the entropy callback here, so a reseed that falls due during generate draws on
    // the pool and its credit.
    State state(counting_state(hash_drbg__pool_entropy));
    Bytes bytes(64, 1);
    // The counter runs out: without credit in the pool the generate fails.
    state->reseed_counter = DRBG_UNSEEDED - 1;
    // One generate is still possible before the counter runs out.
    EXPECT_NE(generate(state.get(), 32), "<failed>");
    EXPECT_EQ(generate(state.get(), 32), "<failed>");
    hash_drbg_add_sample(state.get(), bytes.data(), 64, DRBG_RESEED_CREDIT);
    EXPECT_NE(generate(state.get(), 32), "<failed>");
    // The reseed empties the pool and leaves the counter at 2 after this generate.
    EXPECT_EQ(state->reseed_counter, 2u);
    EXPECT_EQ(state->pool_fill, 0);

    // Much credit and an old seed.
    hash_drbg_add_sample(state.get(), bytes.data(), 64, DRBG_RESEED_CREDIT + 1);
    EXPECT_NE(generate(state.get(), 32), "<failed>");
    EXPECT_EQ(state->pool_fill, 64) << "a fresh seed is not renewed";
    // A seed 901 seconds old is renewed from the pool even though the counter is far from running
    // out.
    state->last_seed = time(nullptr) - 901;
    EXPECT_NE(generate(state.get(), 32), "<failed>");
    EXPECT_EQ(state->pool_fill, 0);

    State without = counting_state();
    // Without a callback an exhausted counter cannot be met, and generate fails.
    without->reseed_counter = DRBG_UNSEEDED;
    EXPECT_EQ(generate(without.get(), 32), "<failed>") << "no entropy callback";
}

using DrbgContinuousTest = RegistryTest;

// Two generators instantiated alike give equal blocks; the second one's
// first block repeats the process's previous block.
TEST_F(DrbgContinuousTest, RepeatedBlockIsReportedAndRestartsOnlyInFipsMode)
{
    for (uint32_t fips : {0u, 1u}) {
        ASSERT_EQ(set_fips(fips), 0);
        fips__forget();
        DebugLines lines;
        // Each round gets its own personalisation, so the first block of the FIPS round does not
        // repeat the last block of the round before.
        auto pers = static_cast<unsigned char>(0xa0 + fips);
        State first = counting_state(nullptr, pers);
        State second = counting_state(nullptr, pers);
        std::string a = generate(first.get(), 40);
        EXPECT_EQ(lines.count("RNG failure. Previous buffer is identical to new one!"), 0);
        // The second generator repeats the first's 40 bytes. The output still comes back, the
        // repeat is logged once, and a restart follows only with FIPS mode on.
        EXPECT_EQ(generate(second.get(), 40), a) << "generation goes on";
        EXPECT_EQ(lines.count("RNG failure. Previous buffer is identical to new one!"), 1)
            << "only the full block is tested";
        EXPECT_EQ(restarts, static_cast<int>(fips));
    }
}

// The time and the fixed text repeat within a second: the state's seed
// needs bytes of the system's random source too.
TEST_F(Drbg, StatesMadeInPlaceDiffer)
{
    auto a = std::make_unique<unsigned char[]>(hash_drbg_sizeof());
    auto b = std::make_unique<unsigned char[]>(hash_drbg_sizeof());
    auto *sa = reinterpret_cast<drbg_st *>(a.get());
    auto *sb = reinterpret_cast<drbg_st *>(b.get());
    // Both states are set up in place in raw buffers of hash_drbg_sizeof() bytes. Made within the
    // same second, their first blocks must still differ.
    ASSERT_EQ(hash_drbg_init_noalloc(sa), 0);
    ASSERT_EQ(hash_drbg_init_noalloc(sb), 0);
    EXPECT_NE(generate(sa, 32), generate(sb, 32));
    hash_drbg_dealloc(sa);
    hash_drbg_dealloc(sb);
}

// The seed material joined for the generator (80 bytes at instantiate, the
// 32 bytes of entropy at reseed) is wiped before its storage goes.
TEST_F(Drbg, JoinedSeedMaterialIsWiped)
{
    SecretWatch watch;
    State state = counting_state();
    ASSERT_TRUE(state);
    Bytes reseed = counting(0x80, 32);
    ASSERT_EQ(hash_drbg_reseed_e(state.get(), reseed.data(), 32), 0);
    // 80 is the joined entropy, nonce and personalisation (32 + 16 + 32), and 32 is the reseed
    // entropy. Each size must be seen at least once and never left unwiped.
    EXPECT_GE(watch.count(80), 1u);
    EXPECT_GE(watch.count(32), 1u);
    EXPECT_EQ(watch.unwiped(80), 0u);
    EXPECT_EQ(watch.unwiped(32), 0u);
}

} // namespace
