// Precomputed public values against plain exponentiation, and the
// registration of precomputations.
#include <openssl/rand.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "crypto/crypto_threads_test_support.h"
#include "crypto/dh/dh_test_support.h"

// g^x mod p by the TLS library's constant-time exponentiation.
static BIGNUM *plain_power(const fwDhParams &params, const Bytes &x)
{
    BIGNUM *p = BN_bin2bn(params.Mod(), params.ModLen(), nullptr);
    BIGNUM *g = BN_bin2bn(params.Gen(), params.GenLen(), nullptr);
    BIGNUM *e = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM *y = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    BN_mod_exp(y, g, e, p, ctx);
    BN_CTX_free(ctx);
    BN_free(e);
    BN_free(g);
    BN_free(p);
    return y;
}

TEST_F(DhTableTest, GenPubEqualsModularExponentiation)
{
    // rvq512's generator is above its modulus.
    for (const char *name : {"isakmp", "skip1024", "rvq512", "group14"}) {
        SCOPED_TRACE(name);
        fwDhParams params(name, 0);
        hvDHPreCompute pc(params.Mod(), params.ModLen(), params.Gen(), params.GenLen(), params.PrivBits());
        ASSERT_TRUE(pc.OK());
        ASSERT_EQ(pc.Bytes(), params.PrivBytes());
        for (int round = 0; round < 4; ++round) {
            // Full length, a shorter key, and the edge values 0 and all ones.
            Bytes x(static_cast<size_t>(round == 1 ? pc.Bytes() / 2 : pc.Bytes()));
            if (round == 2)
                std::fill(x.begin(), x.end(), 0);
            else if (round == 3)
                std::fill(x.begin(), x.end(), 0xff);
            else
                RAND_bytes(x.data(), static_cast<int>(x.size()));
            BIGNUM *y = BN_new();
            ASSERT_TRUE(pc.GenPub(y, x.data(), static_cast<int>(x.size())));
            BIGNUM *want = plain_power(params, x);
            EXPECT_EQ(BN_cmp(y, want), 0) << "round " << round;
            BN_free(want);
            BN_free(y);
        }
    }
}

TEST_F(DhTableTest, GenPubRefusesKeysLongerThanTheTable)
{
    fwDhParams params("skip512", 0);
    hvDHPreCompute pc(params.Mod(), params.ModLen(), params.Gen(), params.GenLen(), params.PrivBits());
    Bytes x(static_cast<size_t>(pc.Bytes() + 1), 1);
    BIGNUM *y = BN_new();
    EXPECT_FALSE(pc.GenPub(y, x.data(), static_cast<int>(x.size())));
    BN_free(y);
}

TEST_F(DhTableTest, PrecomputationOfAnEvenModulusIsNotOk)
{
    const unsigned char mod[] = {0x10, 0x00};
    const unsigned char gen[] = {2};
    EXPECT_FALSE(hvDHPreCompute(mod, 2, gen, 1, 128).OK());
    EXPECT_FALSE(hvDHPreCompute(mod, 0, gen, 1, 128).OK());
}

TEST_F(DhTableTest, RegistrationKeepsOnePrecomputationPerGroup)
{
    EXPECT_EQ(DHPreC_ByGroup("skip512"), nullptr);
    ASSERT_EQ(DHPreCompute_AddGroup("skip512"), 0);
    ASSERT_EQ(DHPreCompute_AddGroup("skip512"), 0);
    hvDHPreCompute *first = DHPreC_ByGroup("skip512");
    hvDHPreCompute *second = DHPreC_ByGroup("skip512");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The list's reference and the two taken here.
    EXPECT_EQ(first->refs, 3);
    hvFreePC(second);
    // A reference outlives the list's.
    DHPreCompute_Reconf();
    EXPECT_EQ(DHPreC_ByGroup("skip512"), nullptr);
    EXPECT_EQ(first->refs, 1);
    hvFreePC(first);

    EXPECT_EQ(DHPreCompute_AddGroup("unknown"), -1);
    EXPECT_EQ(DHPreCompute_AddGroup(""), -1);
    EXPECT_EQ(DHPreCompute_AddGroup(nullptr), -1);
    EXPECT_EQ(DHPreC_ByGroup(""), nullptr);
    EXPECT_EQ(DHPreC_ByGroup(nullptr), nullptr);
    hvSavePC(nullptr);
    hvFreePC(nullptr);
}

// Six threads make the first use of the group table and of the list of
// precomputations at once: each registers the same group, then takes and
// drops references. 0 when every thread got the one precomputation and only
// the list's reference is left.
static int threads_first_use()
{
    constexpr int kThreads = 6;
    // A lock made twice can stay held for ever and the threads wait on it:
    // the alarm ends such a process, far later than the case ever takes.
    alarm(120);
    std::atomic<int> served{0};
    run_threads_at_once(kThreads, [&] {
        if (DHPreCompute_AddGroup("skip512") != 0)
            return;
        hvDHPreCompute *pc = DHPreC_ByGroup("skip512");
        if (!pc)
            return;
        hvSavePC(pc);
        hvFreePC(pc);
        hvFreePC(pc);
        served.fetch_add(1);
    });
    hvDHPreCompute *pc = DHPreC_ByGroup("skip512");
    bool only_list_left = pc && pc->refs == 2;
    hvFreePC(pc);
    return served.load() == kThreads && only_list_left ? 0 : 1;
}

// The first use happens once per process, so the case runs in a process of
// its own (the thread-safe style starts the binary again for it).
TEST_F(DhTableTest, ThreadsMakeTheFirstUseOfTheListsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(threads_first_use()), ::testing::ExitedWithCode(0), "");
}

TEST_F(DhTableTest, LoadedPrivateLengthsBeyondTheModulusGetNoTable)
{
    std::string mod = group_mod_hex("isakmp1024");
    for (int bits : {1032, 0x7fffffff}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(load({group("IKE_DH_parameters", "isakmp-long", mod, "02", 2, bits)}), 0);
        EXPECT_EQ(DHPreCompute_AddGroup("isakmp-long"), -1);
        // The group itself keeps the length it was loaded with.
        EXPECT_EQ(fwDhParams("isakmp-long", 0).PrivBits(), bits);
    }
}
