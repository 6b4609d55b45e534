// The fixed-base table of one group and the public values made with it.
#include "crypto/dh/dh_precompute.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_debug.h"

hvDHPreCompute::hvDHPreCompute(const unsigned char *mod, int mod_len, const unsigned char *gen, int gen_len,
                               int priv_bits)
    : bytes_(dh_bits_to_bytes(priv_bits)), mont_(BN_MONT_CTX_new())
{
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *p = mod && mod_len > 0 ? BN_bin2bn(mod, mod_len, nullptr) : nullptr;
    BIGNUM *g = gen && gen_len > 0 ? BN_bin2bn(gen, gen_len, nullptr) : nullptr;
    BIGNUM *h = BN_new();
    // A private key longer than the modulus makes no sense, and a table for
    // one would be as large as a loaded length asks.
    if (bytes_ > mod_len)
        bytes_ = 0;
    table_.assign(static_cast<size_t>(bytes_) * 256, nullptr);
    // A generator at or above the modulus (the library's own group has one)
    // is reduced first: Montgomery form needs a value below the modulus.
    bool ok = ctx && p && g && h && mont_ && bytes_ > 0 && BN_is_odd(p) && !BN_is_one(p) &&
              BN_MONT_CTX_set(mont_, p, ctx) && BN_nnmod(g, g, p, ctx) && BN_to_montgomery(h, g, mont_, ctx);
    for (int r = 0; ok && r < bytes_; ++r) {
        BIGNUM **row = &table_[static_cast<size_t>(r) * 256];
        // From the second row on, h = h^256: the last entry of the row
        // before times h.
        if (r > 0)
            ok = BN_mod_mul_montgomery(h, h, row[-1], mont_, ctx);
        row[0] = BN_new();
        ok = ok && row[0] && BN_to_montgomery(row[0], BN_value_one(), mont_, ctx);
        for (int j = 1; ok && j < 256; ++j) {
            row[j] = BN_new();
            ok = row[j] && BN_mod_mul_montgomery(row[j], row[j - 1], h, mont_, ctx);
        }
    }
    ok_ = ok;
    BN_free(h);
    BN_free(g);
    BN_free(p);
    BN_CTX_free(ctx);
}

hvDHPreCompute::~hvDHPreCompute()
{
    for (BIGNUM *entry : table_)
        BN_free(entry);
    BN_MONT_CTX_free(mont_);
}

bool hvDHPreCompute::GenPub(BIGNUM *result, const unsigned char *x, int count) const
{
    if (!ok_ || !result || !x || count < 0 || count > bytes_) {
        DH_DEBUG("hvDHPreCompute::GenPub: cannot make a public value of %d private bytes", count);
        return false;
    }
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *acc = BN_new();
    bool ok = ctx && acc && BN_copy(acc, table_[0]);
    // Row i holds the powers of g^(256^i): multiply in the entry of the
    // i-th least significant byte of x.
    for (int i = 0; ok && i < count; ++i)
        ok = BN_mod_mul_montgomery(acc, acc, table_[static_cast<size_t>(i) * 256 + x[count - 1 - i]], mont_,
                                   ctx);
    ok = ok && BN_from_montgomery(result, acc, mont_, ctx);
    BN_clear_free(acc);
    BN_CTX_free(ctx);
    return ok;
}
