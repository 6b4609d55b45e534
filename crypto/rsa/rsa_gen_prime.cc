// Primes of the library's RSA key generation: auxiliary primes, and the
// primes built on them.
#include <openssl/err.h>
#include <openssl/rand.h>

#include "crypto/pk/fwBN.h"
#include "crypto/rsa/internal/rsa_gen.h"
#include "crypto/rsa/internal/rsa_internal.h"

int rsa__prime_bits(int bits)
{
    int s = bits / 2;
    if (s <= 512)
        return 512;
    return 128 * ((s - 385) / 128 + 4);
}

int rsa__aux_bits(int prime_bits)
{
    if (prime_bits < 2048)
        return 101;
    if (prime_bits < 3072)
        return 141;
    return 171;
}

// BN_check_prime divides by small primes first and then runs at least 64
// rounds of Miller-Rabin: more than the 28, 38 and 41 rounds the auxiliary
// primes need and the 8 rounds of a candidate.
static int is_probable_prime(const BIGNUM *y, BN_CTX *ctx)
{
    return BN_check_prime(y, ctx, nullptr);
}

int rsa__good_candidate(const BIGNUM *y, const BIGNUM *e, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *y1 = BN_CTX_get(ctx);
    BIGNUM *gcd = BN_CTX_get(ctx);
    int good = -1;
    if (gcd && BN_sub(y1, y, BN_value_one()) && BN_gcd(gcd, y1, e, ctx)) {
        good = 0;
        if (BN_is_one(gcd)) {
            good = is_probable_prime(y, ctx);
            if (good == 1) {
                good = rsa__lucas(y, ctx);
                if (good == 0) {
                    RSA_DEBUG("is_good_prime_candidate: The following number passed 8 rounds of "
                              "Miller-Rabin, but failed Lucas:");
                    fwBN_herror(y, "candidate");
                }
            }
        }
    }
    BN_CTX_end(ctx);
    return good;
}

int rsa__aux_prime(BIGNUM *out, int bits, const unsigned char seed[64], BN_CTX *ctx)
{
    RAND_seed(seed, 64);
    if (!BN_priv_rand(out, bits, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ODD))
        return -1;
    for (;;) {
        int prime = is_probable_prime(out, ctx);
        if (prime != 0)
            return prime == 1 ? 0 : -1;
        if (!BN_add_word(out, 2))
            return -1;
    }
}

int rsa__prime_from_aux(BIGNUM *y, const BIGNUM *a1, const BIGNUM *a2, const BIGNUM *x, const BIGNUM *e,
                        BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *inv1 = BN_CTX_get(ctx);
    BIGNUM *inv2 = BN_CTX_get(ctx);
    BIGNUM *r = BN_CTX_get(ctx);
    BIGNUM *step = BN_CTX_get(ctx);
    BIGNUM *rem = BN_CTX_get(ctx);
    int rc = -1;
    ERR_set_mark();
    // R = 1 mod a1 and R = -1 mod a2; so is every y = R mod a1 a2.
    if (rem && BN_mod_inverse(inv1, a2, a1, ctx) && BN_mod_inverse(inv2, a1, a2, ctx) &&
        BN_mul(inv1, inv1, a2, ctx) && BN_mul(inv2, inv2, a1, ctx) && BN_sub(r, inv1, inv2) &&
        BN_mul(step, a1, a2, ctx) && BN_sub(rem, r, x) &&
        // The remainder keeps the sign of R - x.
        BN_div(nullptr, rem, rem, step, ctx) && BN_add(y, x, rem)) {
        int good;
        while ((good = rsa__good_candidate(y, e, ctx)) == 0)
            if (!BN_add(y, y, step))
                break;
        rc = good == 1 ? 0 : -1;
    }
    ERR_pop_to_mark();
    BN_CTX_end(ctx);
    return rc;
}
