// Constant-time exponentiation and the range check of peer values.
#include "crypto/dh/internal/dh_math.h"
#include "crypto/util/ossl_owner.h"

bool dh__power(BIGNUM *r, const BIGNUM *base, BIGNUM *x, const BIGNUM *p)
{
    OsslPtr<BN_CTX> ctx(BN_CTX_new());
    OsslPtr<BN_MONT_CTX> mont(BN_MONT_CTX_new());
    OsslPtr<BIGNUM> b(BN_new());
    // The constant-time flag is set on the caller's x and stays on it after the call.
    BN_set_flags(x, BN_FLG_CONSTTIME);
    // A Montgomery context needs an odd modulus. The base is reduced into [0, p) before the
    // exponentiation.
    return ctx && mont && b && BN_is_odd(p) && BN_MONT_CTX_set(mont.get(), p, ctx.get()) &&
           BN_nnmod(b.get(), base, p, ctx.get()) &&
           BN_mod_exp_mont_consttime(r, b.get(), x, p, ctx.get(), mont.get());
}

bool dh__peer_in_range(const BIGNUM *peer, const BIGNUM *p)
{
    OsslPtr<BIGNUM> upper(BN_dup(p));
    // Only values from 2 through p-2 are accepted. For p = 23 that is 2 to 21, so 1 and 22 fail.
    return upper && BN_sub_word(upper.get(), 2) && !BN_is_negative(peer) &&
           BN_cmp(peer, BN_value_one()) > 0 && BN_cmp(peer, upper.get()) <= 0;
}

bool dh__bn_to_padded(const BIGNUM *n, unsigned char *out, int len)
{
    // This fails when n needs more than len bytes. A shorter value is zero-padded at the front.
    return BN_bn2binpad(n, out, len) == len;
}
