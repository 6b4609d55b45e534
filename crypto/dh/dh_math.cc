// Constant-time exponentiation and the range check of peer values.
#include "crypto/dh/internal/dh_math.h"

bool dh__power(BIGNUM *r, const BIGNUM *base, BIGNUM *x, const BIGNUM *p)
{
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    BIGNUM *b = BN_new();
    BN_set_flags(x, BN_FLG_CONSTTIME);
    bool ok = ctx && mont && b && BN_is_odd(p) && BN_MONT_CTX_set(mont, p, ctx) &&
              BN_nnmod(b, base, p, ctx) && BN_mod_exp_mont_consttime(r, b, x, p, ctx, mont);
    BN_free(b);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
    return ok;
}

bool dh__peer_in_range(const BIGNUM *peer, const BIGNUM *p)
{
    BIGNUM *upper = BN_dup(p);
    bool ok = upper && BN_sub_word(upper, 2) && !BN_is_negative(peer) && BN_cmp(peer, BN_value_one()) > 0 &&
              BN_cmp(peer, upper) <= 0;
    BN_free(upper);
    return ok;
}

bool dh__bn_to_padded(const BIGNUM *n, unsigned char *out, int len)
{
    return BN_bn2binpad(n, out, len) == len;
}
