// The fixed-base table of one group and the public values made with it.
#include "crypto/dh/dh_precompute.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_debug.h"

hvDHPreCompute::hvDHPreCompute(const unsigned char *mod, int mod_len, const unsigned char *gen, int gen_len,
                               int priv_bits)
    : bytes_(dh_bits_to_bytes(priv_bits)), mont_(BN_MONT_CTX_new())
{
    OsslPtr<BN_CTX> ctx(BN_CTX_new());
    OsslPtr<BIGNUM> p(mod && mod_len > 0 ? BN_bin2bn(mod, mod_len, nullptr) : nullptr);
    OsslPtr<BIGNUM> g(gen && gen_len > 0 ? BN_bin2bn(gen, gen_len, nullptr) : nullptr);
    OsslPtr<BIGNUM> h(BN_new());
    // A private key longer than the modulus makes no sense, and a table for
    // one would be as large as a loaded length asks.
    if (bytes_ > mod_len)
        bytes_ = 0;
    table_.resize(static_cast<size_t>(bytes_) * 256);
    // A generator at or above the modulus (the library's own group has one)
    // is reduced first: Montgomery form needs a value below the modulus.
    bool ok = ctx && p && g && h && mont_ && bytes_ > 0 && BN_is_odd(p.get()) && !BN_is_one(p.get()) &&
              BN_MONT_CTX_set(mont_.get(), p.get(), ctx.get()) &&
              BN_nnmod(g.get(), g.get(), p.get(), ctx.get()) &&
              BN_to_montgomery(h.get(), g.get(), mont_.get(), ctx.get());
    for (int r = 0; ok && r < bytes_; ++r) {
        OsslPtr<BIGNUM> *row = &table_[static_cast<size_t>(r) * 256];
        // From the second row on, h = h^256: the last entry of the row
        // before times h.
        if (r > 0)
            ok = BN_mod_mul_montgomery(h.get(), h.get(), row[-1].get(), mont_.get(), ctx.get());
        row[0].reset(BN_new());
        ok = ok && row[0] && BN_to_montgomery(row[0].get(), BN_value_one(), mont_.get(), ctx.get());
        for (int j = 1; ok && j < 256; ++j) {
            row[j].reset(BN_new());
            ok = row[j] &&
                 BN_mod_mul_montgomery(row[j].get(), row[j - 1].get(), h.get(), mont_.get(), ctx.get());
        }
    }
    ok_ = ok;
}

bool hvDHPreCompute::GenPub(BIGNUM *result, const unsigned char *x, int count) const
{
    if (!ok_ || !result || !x || count < 0 || count > bytes_) {
        DH_DEBUG("hvDHPreCompute::GenPub: cannot make a public value of %d private bytes", count);
        return false;
    }
    OsslPtr<BN_CTX> ctx(BN_CTX_new());
    OsslSecretBN acc(BN_new());
    bool ok = ctx && acc && BN_copy(acc.get(), table_[0].get());
    // Row i holds the powers of g^(256^i): multiply in the entry of the
    // i-th least significant byte of x.
    for (int i = 0; ok && i < count; ++i)
        ok = BN_mod_mul_montgomery(acc.get(), acc.get(),
                                   table_[static_cast<size_t>(i) * 256 + x[count - 1 - i]].get(), mont_.get(),
                                   ctx.get());
    return ok && BN_from_montgomery(result, acc.get(), mont_.get(), ctx.get());
}
