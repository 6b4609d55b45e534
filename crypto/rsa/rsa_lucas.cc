// The Lucas probable-prime test with Selfridge's choice of D and P = 1, as
// FIPS 186-4 appendix C.3.3 gives it.
#include <openssl/err.h>

#include "crypto/rsa/internal/rsa_gen.h"

namespace {
// Numbers of one test, released together.
class lucas_numbers {
public:
    explicit lucas_numbers(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~lucas_numbers() { BN_CTX_end(ctx_); }
    BIGNUM *get() { return BN_CTX_get(ctx_); }

private:
    BN_CTX *ctx_;
};
} // namespace

// x = x / 2 mod y, for x in [0, y) and an odd y.
static bool halve(BIGNUM *x, const BIGNUM *y)
{
    if (BN_is_odd(x) && !BN_add(x, x, y))
        return false;
    return BN_rshift1(x, x) == 1;
}

// The first D of 5, -7, 9, -11, ..., 65, -67 with Jacobi symbol (D/y) = -1;
// false when there is none or on an error.
static bool selfridge_d(BIGNUM *d, const BIGNUM *y, BN_CTX *ctx)
{
    for (int magnitude = 5, sign = 1; magnitude <= 67; magnitude += 2, sign = -sign) {
        if (!BN_set_word(d, static_cast<BN_ULONG>(magnitude)))
            return false;
        BN_set_negative(d, sign < 0);
        int jacobi = BN_kronecker(d, y, ctx);
        if (jacobi == -2)
            return false;
        if (jacobi == -1)
            return true;
    }
    return false;
}

int rsa__lucas(const BIGNUM *y, BN_CTX *ctx)
{
    if (!BN_is_odd(y) || BN_is_one(y))
        return 0;
    lucas_numbers numbers(ctx);
    BIGNUM *d = numbers.get();
    BIGNUM *k = numbers.get();
    BIGNUM *u = numbers.get();
    BIGNUM *v = numbers.get();
    BIGNUM *u2 = numbers.get();
    BIGNUM *v2 = numbers.get();
    BIGNUM *t = numbers.get();
    if (!t)
        return -1;
    if (!selfridge_d(d, y, ctx))
        return 0;
    if (!BN_add(k, y, BN_value_one()) || !BN_one(u) || !BN_one(v))
        return -1;
    for (int i = BN_num_bits(k) - 2; i >= 0; --i) {
        // U2 = U V, V2 = (V^2 + D U^2) / 2, both mod y: from k to 2k.
        bool ok = BN_mod_mul(u2, u, v, y, ctx) && BN_mod_sqr(v2, v, y, ctx) && BN_mod_sqr(t, u, y, ctx) &&
                  BN_mul(t, t, d, ctx) && BN_mod_add(v2, v2, t, y, ctx) && halve(v2, y);
        if (ok && BN_is_bit_set(k, i)) {
            // U = (U2 + V2) / 2, V = (V2 + D U2) / 2, both mod y: to 2k + 1.
            ok = BN_mod_add(u, u2, v2, y, ctx) && halve(u, y) && BN_mul(t, d, u2, ctx) &&
                 BN_mod_add(v, v2, t, y, ctx) && halve(v, y);
        } else if (ok) {
            ok = BN_copy(u, u2) && BN_copy(v, v2);
        }
        if (!ok)
            return -1;
    }
    return BN_is_zero(u) ? 1 : 0;
}
