// The library's RSA key generation: sizes, exponents, the auxiliary-prime
// structure of the primes, the Lucas test, and keys the openssl tool finds
// valid.
#include "crypto/rsa/hvGenRSA.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include <memory>
#include <string>

#include "base/util/hvBinBuf.h"
#include "crypto/crypto_rand_test_support.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_gen.h"
#include "crypto/rsa/rsa_test_support.h"

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Fetches the named number of the key into a new BIGNUM that the returned pointer owns; if the key
// lacks it, the pointer holds null.
BnPtr number_of(EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    return BnPtr(bn, BN_free);
}

// Parses a decimal string; on bad text BN_dec2bn leaves bn null and the pointer holds null.
BnPtr bn_dec(const char *text)
{
    BIGNUM *bn = nullptr;
    BN_dec2bn(&bn, text);
    return BnPtr(bn, BN_free);
}

class RsaGen : public RandTest {
protected:
    // Each test starts with a large stored seed so key generation can draw, and with a BN_CTX for
    // the tests' own arithmetic.
    void SetUp() override
    {
        RandTest::SetUp();
        store_big_seed();
        ctx = BN_CTX_new();
    }
    void TearDown() override
    {
        BN_CTX_free(ctx);
        RandTest::TearDown();
    }

    // Whether the openssl tool finds the key valid.
    bool tool_checks(EVP_PKEY *key)
    {
        hvBinBuf der;
        // The private PKCS#1 DER is converted to PKCS#8 in the same buffer, the form the openssl
        // tool reads with -inform DER.
        if (hvRSA_to_buf(key, der, 1) != 0 || fwPKCS8fromPKCS1(der, der) != 0)
            return false;
        std::string file = write_file(dir, "key.der", Bytes(der.Data(), der.Data() + der.Len()));
        // Only the exact text counts: any extra line from the tool makes the check fail.
        return command_output("openssl pkey -inform DER -in " + file + " -check -noout 2>&1") ==
               "Key is valid\n";
    }

    BN_CTX *ctx = nullptr;
    TempDir dir;
};

TEST(RsaGenSizes, PrimeAndAuxiliarySizes)
{
    // The pairs agree with half the key size rounded up to a multiple of 128, but never below 512:
    // 1100 gives 550, so 640; 1282 gives 641, so 768; 768 gives 384, raised to 512.
    const std::pair<int, int> prime_bits[] = {{512, 512},   {768, 512},  {1024, 512},  {1100, 640},
                                              {1280, 640},  {1282, 768}, {2048, 1024}, {2050, 1152},
                                              {3072, 1536}, {4096, 2048}};
    for (const auto &[bits, s] : prime_bits)
        EXPECT_EQ(rsa__prime_bits(bits), s) << bits;
    // Each boundary is tried from both sides: primes below 2048 bits get 101-bit auxiliary primes,
    // those below 3072 get 141, and from 3072 up they get 171.
    const std::pair<int, int> aux_bits[] = {{512, 101}, {2047, 101}, {2048, 141}, {3071, 141}, {3072, 171}};
    for (const auto &[s, a] : aux_bits)
        EXPECT_EQ(rsa__aux_bits(s), a) << s;
}

TEST_F(RsaGen, KeysOfTheAskedSizesAndExponents)
{
    struct Case {
        int bits;
        int exponent;
        int prime_bits;
        unsigned long e;
    };
    // 768 bits ask for 384-bit primes but get 512, so the key has 1024 bits; exponent 3 gives e =
    // 17.
    const Case cases[] = {
        {768, 3, 512, 17},
        {1100, 65537, 640, 65537},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        EVP_PKEY *key = hvGenRSA(c.bits, c.exponent);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(BN_num_bits(number_of(key, OSSL_PKEY_PARAM_RSA_FACTOR1).get()), c.prime_bits);
        EXPECT_EQ(BN_num_bits(number_of(key, OSSL_PKEY_PARAM_RSA_FACTOR2).get()), c.prime_bits);
        EXPECT_EQ(EVP_PKEY_get_bits(key), 2 * c.prime_bits);
        EXPECT_EQ(BN_get_word(number_of(key, OSSL_PKEY_PARAM_RSA_E).get()), c.e);
        EXPECT_TRUE(tool_checks(key));
        EVP_PKEY_free(key);
    }
}

TEST_F(RsaGen, RandomPublicExponent)
{
    EVP_PKEY *key = hvGenRSA(512, 0);
    ASSERT_NE(key, nullptr);
    // h = 4 ((512 + 7) / 8) = 256: primes of 258 and 257 bits, e of 514.
    EXPECT_EQ(BN_num_bits(number_of(key, OSSL_PKEY_PARAM_RSA_FACTOR1).get()), 258);
    EXPECT_EQ(BN_num_bits(number_of(key, OSSL_PKEY_PARAM_RSA_FACTOR2).get()), 257);
    EXPECT_EQ(BN_num_bits(number_of(key, OSSL_PKEY_PARAM_RSA_E).get()), 514);
    EXPECT_TRUE(tool_checks(key));
    EVP_PKEY_free(key);
}

TEST_F(RsaGen, UnusableExponentsGiveNoKey)
{
    // Only 65536 is checked for its debug line; 2, 1 and -3 are only checked to give no key.
    for (int exponent : {2, 1, 65536, -3})
        EXPECT_EQ(hvGenRSA(1024, exponent), nullptr) << exponent;
    EXPECT_TRUE(lines->has("hvGenRSA: unusable public exponent 65536"));
}

TEST_F(RsaGen, PrimesStandOnTheirAuxiliaryPrimes)
{
    for (int s : {512, 2048}) {
        SCOPED_TRACE(s);
        // The ten numbers are made here and freed at the end of each pass; hvGenRSA_worked fills
        // them through the record.
        BIGNUM *numbers[10];
        for (BIGNUM *&bn : numbers)
            bn = BN_new();
        hvGenRSA_record record = {{},         numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
                                  numbers[5], numbers[6], numbers[7], numbers[8], numbers[9]};
        ASSERT_EQ(hvGenRSA_worked(s, 65537, &record), 0);
        // The record's aux_bits hold the size of each auxiliary prime, and every one must equal
        // rsa__aux_bits(s).
        int aux = rsa__aux_bits(s);
        for (int bits : record.aux_bits)
            EXPECT_EQ(bits, aux);
        // t and rem are scratch numbers shared by the lambda and the later checks; one is the
        // constant 1.
        BnPtr one(BN_new(), BN_free), t(BN_new(), BN_free), rem(BN_new(), BN_free);
        BN_one(one.get());
        // a divides y + sign.
        auto divides = [&](const BIGNUM *a, const BIGNUM *y, int sign) {
            (sign > 0 ? BN_add : BN_sub)(t.get(), y, one.get());
            BN_mod(rem.get(), t.get(), a, ctx);
            return BN_is_zero(rem.get());
        };
        EXPECT_TRUE(divides(record.p1, record.p, -1));
        EXPECT_TRUE(divides(record.p2, record.p, +1));
        EXPECT_TRUE(divides(record.q1, record.q, -1));
        EXPECT_TRUE(divides(record.q2, record.q, +1));
        // Each auxiliary prime has exactly rsa__aux_bits(s) bits and passes OpenSSL's own
        // primality test.
        for (const BIGNUM *a : {record.p1, record.p2, record.q1, record.q2}) {
            EXPECT_EQ(BN_num_bits(a), aux);
            EXPECT_EQ(BN_check_prime(a, ctx, nullptr), 1);
        }
        for (const BIGNUM *x : {record.Xp, record.Xq, record.p, record.q})
            EXPECT_EQ(BN_num_bits(x), s);
        // The difference may be negative; BN_num_bits counts its magnitude, so for s = 512 the
        // magnitude of Xp - Xq must have more than 411 bits.
        BN_sub(t.get(), record.Xp, record.Xq);
        EXPECT_GT(BN_num_bits(t.get()), s - 101) << "Xp and Xq far apart";
        BN_mul(t.get(), record.p, record.q, ctx);
        EXPECT_EQ(BN_cmp(t.get(), record.n), 0);
        // d e = 1 mod (p - 1)(q - 1)
        BnPtr phi(BN_new(), BN_free), q1(BN_new(), BN_free);
        BN_sub(phi.get(), record.p, one.get());
        BN_sub(q1.get(), record.q, one.get());
        BN_mul(phi.get(), phi.get(), q1.get(), ctx);
        // 65537 is the exponent passed to hvGenRSA_worked, so d is checked against it.
        BN_set_word(t.get(), 65537);
        BN_mod_mul(t.get(), t.get(), record.d, phi.get(), ctx);
        EXPECT_TRUE(BN_is_one(t.get()));
        for (BIGNUM *bn : numbers)
            BN_free(bn);
    }
}

TEST_F(RsaGen, LucasPassesPrimesAndItsPseudoprimes)
{
    // lucas is the expected rsa__lucas result; candidate is the expected rsa__good_candidate
    // result with e = 17.
    struct Case {
        const char *number;
        int lucas;
        int candidate; // for e = 17
    };
    // 103 shows that a candidate must not have e dividing y - 1; 323, 377 and 1159 pass the Lucas
    // test yet are not candidates, so the candidate check goes beyond it.
    const Case cases[] = {
        {"3", 1, 1},     {"101", 1, 1},
        {"103", 1, 0},                                  // 17 divides 102
        {"65537", 1, 1}, {"2305843009213693951", 1, 1}, // 2^61 - 1
        {"323", 1, 0},                                  // 17 19, a Lucas pseudoprime
        {"377", 1, 0},                                  // 13 29
        {"1159", 1, 0},                                 // 19 61
        {"15", 0, 0},    {"561", 0, 0},
        {"1001", 0, 0},  {"25", 0, 0}, // a square: no D has Jacobi symbol -1
        {"10", 0, 0},
    };
    BnPtr e(BN_new(), BN_free);
    BN_set_word(e.get(), 17);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        BnPtr y = bn_dec(c.number);
        EXPECT_EQ(rsa__lucas(y.get(), ctx), c.lucas);
        EXPECT_EQ(rsa__good_candidate(y.get(), e.get(), ctx), c.candidate);
    }
    BnPtr big(BN_new(), BN_free);
    // A 512-bit prime from OpenSSL must pass; its square must fail, as 25 does.
    ASSERT_TRUE(BN_generate_prime_ex2(big.get(), 512, 0, nullptr, nullptr, nullptr, ctx));
    EXPECT_EQ(rsa__lucas(big.get(), ctx), 1);
    BnPtr square(BN_new(), BN_free);
    BN_sqr(square.get(), big.get(), ctx);
    EXPECT_EQ(rsa__lucas(square.get(), ctx), 0);
}

} // namespace
