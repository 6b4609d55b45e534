// The library's RSA key generation: two primes far enough apart, each
// built on two auxiliary primes, or, for a random public exponent, two
// primes of the TLS library's generator.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <utility>

#include "base/util/secret_bytes.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rsa/hvGenRSA.h"
#include "crypto/rsa/internal/rsa_gen.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {
// A new number of the generation, in secure memory and wiped when released.
OsslSecretBN secret()
{
    return OsslSecretBN(BN_secure_new());
}

template <typename... S> bool made(const S &...numbers)
{
    return (... && numbers);
}

// Draws after which Xq still too close to Xp ends the generation.
constexpr int max_close_draws = 80;
// Random bytes fed to the TLS library before each auxiliary prime.
constexpr int aux_seed_len = 64;
} // namespace

// The key of primes p and q: n = p q, d = e^-1 mod (p - 1)(q - 1), and
// the CRT values. n and d are copied out when asked for.
static EVP_PKEY *assemble(const BIGNUM *p, const BIGNUM *q, const BIGNUM *e, BN_CTX *ctx, BIGNUM *n_out,
                          BIGNUM *d_out)
{
    OsslSecretBN n = secret(), p1 = secret(), q1 = secret(), phi = secret(), d = secret(), dmp1 = secret(),
                 dmq1 = secret(), iqmp = secret();
    ERR_set_mark();
    bool ok = made(n, p1, q1, phi, d, dmp1, dmq1, iqmp) && BN_mul(n.get(), p, q, ctx) &&
              BN_sub(p1.get(), p, BN_value_one()) && BN_sub(q1.get(), q, BN_value_one()) &&
              BN_mul(phi.get(), p1.get(), q1.get(), ctx) && BN_mod_inverse(d.get(), e, phi.get(), ctx) &&
              BN_mod(dmp1.get(), d.get(), p1.get(), ctx) && BN_mod(dmq1.get(), d.get(), q1.get(), ctx) &&
              BN_mod_inverse(iqmp.get(), q, p, ctx);
    ERR_pop_to_mark();
    if (!ok)
        return nullptr;
    if ((n_out && !BN_copy(n_out, n.get())) || (d_out && !BN_copy(d_out, d.get())))
        return nullptr;
    pkcs1__numbers numbers = {n.get(), e, d.get(), p, q, dmp1.get(), dmq1.get(), iqmp.get()};
    return pkcs1__from_numbers(numbers);
}

// x uniform in [low, high): low = 0xB504F334 2^(s - 32), about sqrt(2)
// 2^(s - 1), and high = 2^s, so that a product of two has 2s bits.
static bool draw_x(BIGNUM *x, int s, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *low = BN_CTX_get(ctx);
    BIGNUM *range = BN_CTX_get(ctx);
    bool ok = range && BN_set_word(low, 0xB504F334) && BN_lshift(low, low, s - 32) && BN_set_bit(range, s) &&
              BN_sub(range, range, low) && BN_priv_rand_range(x, range) && BN_add(x, x, low);
    BN_CTX_end(ctx);
    return ok;
}

// Xq is drawn again while |Xp - Xq| has no more than s - 101 bits.
static bool draw_xq(BIGNUM *xq, const BIGNUM *xp, int s, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *distance = BN_CTX_get(ctx);
    bool found = false;
    for (int rejected = 0; distance && rejected <= max_close_draws; ++rejected) {
        if (!draw_x(xq, s, ctx) || !BN_sub(distance, xp, xq))
            break;
        if (BN_num_bits(distance) > s - 101) {
            found = true;
            break;
        }
    }
    BN_CTX_end(ctx);
    return found;
}

static EVP_PKEY *generate(int s, const BIGNUM *e, hvGenRSA_record *record, BN_CTX *ctx)
{
    OsslSecretBN xp = secret(), xq = secret(), p1 = secret(), p2 = secret(), q1 = secret(), q2 = secret(),
                 p = secret(), q = secret();
    int aux = rsa__aux_bits(s);
    hvSecret seed(4 * aux_seed_len);
    bool ok = made(xp, xq, p1, p2, q1, q2, p, q) && draw_x(xp.get(), s, ctx) &&
              draw_xq(xq.get(), xp.get(), s, ctx) && fwrand_gen(seed.data(), int(seed.size())) == 0 &&
              rsa__aux_prime(p1.get(), aux, seed.data(), ctx) == 0 &&
              rsa__aux_prime(p2.get(), aux, seed.data() + aux_seed_len, ctx) == 0 &&
              rsa__aux_prime(q1.get(), aux, seed.data() + 2 * aux_seed_len, ctx) == 0 &&
              rsa__aux_prime(q2.get(), aux, seed.data() + 3 * aux_seed_len, ctx) == 0 &&
              rsa__prime_from_aux(p.get(), p1.get(), p2.get(), xp.get(), e, ctx) == 0 &&
              rsa__prime_from_aux(q.get(), q1.get(), q2.get(), xq.get(), e, ctx) == 0;
    seed.clear();
    if (!ok)
        return nullptr;
    if (record) {
        for (int &bits : record->aux_bits)
            bits = aux;
        const std::pair<BIGNUM *, const BIGNUM *> copies[] = {
            {record->p1, p1.get()}, {record->p2, p2.get()}, {record->q1, q1.get()}, {record->q2, q2.get()},
            {record->Xp, xp.get()}, {record->Xq, xq.get()}, {record->p, p.get()},   {record->q, q.get()},
        };
        for (const auto &[to, from] : copies)
            if (to && !BN_copy(to, from))
                return nullptr;
    }
    if (BN_cmp(p.get(), q.get()) < 0)
        BN_swap(p.get(), q.get());
    return assemble(p.get(), q.get(), e, ctx, record ? record->n : nullptr, record ? record->d : nullptr);
}

// A random public exponent: primes of h + 2 and h + 1 bits from the TLS
// library's generator, h = 4 ((bits + 7) / 8), and e of 2h + 2 bits drawn
// until it is invertible.
static EVP_PKEY *generate_random_exponent(int bits, BN_CTX *ctx)
{
    int h = (bits + 7) / 8 * 4;
    OsslSecretBN p = secret(), q = secret(), p1 = secret(), q1 = secret(), phi = secret(), e = secret(),
                 d = secret();
    ERR_set_mark();
    bool ok = made(p, q, p1, q1, phi, e, d) &&
              BN_generate_prime_ex2(p.get(), h + 2, 0, nullptr, nullptr, nullptr, ctx) &&
              BN_generate_prime_ex2(q.get(), h + 1, 0, nullptr, nullptr, nullptr, ctx) &&
              BN_sub(p1.get(), p.get(), BN_value_one()) && BN_sub(q1.get(), q.get(), BN_value_one()) &&
              BN_mul(phi.get(), p1.get(), q1.get(), ctx);
    while (ok) {
        ok = BN_priv_rand(e.get(), 2 * h + 2, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1;
        if (ok && BN_mod_inverse(d.get(), e.get(), phi.get(), ctx))
            break;
    }
    ERR_pop_to_mark();
    return ok ? assemble(p.get(), q.get(), e.get(), ctx, nullptr, nullptr) : nullptr;
}

// The exponent as asked: 3 becomes 17; even exponents and 1 would never
// find a prime (gcd(y - 1, e) = 1 fails for every y) or give no key.
static bool usable_exponent(int *exponent)
{
    if (*exponent == 3)
        *exponent = 17;
    return *exponent == 0 || (*exponent > 1 && *exponent % 2 == 1);
}

EVP_PKEY *hvGenRSA(int bits, int exponent)
{
    if (!usable_exponent(&exponent)) {
        RSA_DEBUG("hvGenRSA: unusable public exponent %d", exponent);
        return nullptr;
    }
    // RAND_seed and every number the TLS library draws go to the
    // library's generator.
    hvprng_set_ssl_rand_methods();
    OsslPtr<BN_CTX> ctx(BN_CTX_secure_new());
    OsslPtr<BIGNUM> e(BN_new());
    EVP_PKEY *key = nullptr;
    if (ctx && e && BN_set_word(e.get(), static_cast<BN_ULONG>(exponent)))
        key = exponent == 0 ? generate_random_exponent(bits, ctx.get())
                            : generate(rsa__prime_bits(bits), e.get(), nullptr, ctx.get());
    if (!key)
        RSA_DEBUG("hvGenRSA: no key of %d bits", bits);
    return key;
}

int hvGenRSA_worked(int prime_bits, int exponent, hvGenRSA_record *record)
{
    if (!record || prime_bits < 512 || !usable_exponent(&exponent) || exponent == 0)
        return -1;
    hvprng_set_ssl_rand_methods();
    OsslPtr<BN_CTX> ctx(BN_CTX_secure_new());
    OsslPtr<BIGNUM> e(BN_new());
    OsslPtr<EVP_PKEY> key;
    if (ctx && e && BN_set_word(e.get(), static_cast<BN_ULONG>(exponent)))
        key.reset(generate(prime_bits, e.get(), record, ctx.get()));
    return key ? 0 : -1;
}
