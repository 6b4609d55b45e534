// The temporary-DH callback and the DH groups and keys it hands out, and
// the temporary RSA key. The callback's type is the TLS library's old DH
// object, so this file uses the old interface where the callback needs it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/dh.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/hvxssl_dh.h"
#include "base/set/fwobj.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/hvcrypto_mt.h"
#include "crypto/util/ossl_legacy_owner.h"

namespace {

// A DH key of the named group's numbers, with the values given (either
// may be null); null on failure.
EVP_PKEY *dh_key(const char *group, const BIGNUM *pub, const BIGNUM *priv)
{
    BIGNUM *prime = nullptr, *generator = nullptr;
    if (get_dhparams_2BN(group, &prime, &generator) != 0)
        return nullptr;
    OsslPtr<BIGNUM> p(prime), g(generator);
    return hvxssl__dh_key(p.get(), g.get(), pub, priv);
}

// A pair whose public value is the generator raised to the private value:
// a set can carry any two numbers, and a static pair that does not agree
// with itself would give the peer a value no one holds the secret of.
bool pair_agrees(EVP_PKEY *key)
{
    OsslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(hvxssl__libctx(), key, hvxssl__propq()));
    return ctx && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

// The key in the slot, made by make on the first call that finds none and
// kept for the process; null while making fails. Threads that ask at once
// take the library's crypto lock, so one makes it and the others wait;
// where there is no such lock (one thread) the first stored wins and a key
// made alongside it is freed, so that every caller gets the same one.
template <class Make> EVP_PKEY *made_once(std::atomic<EVP_PKEY *> &slot, Make make)
{
    if (EVP_PKEY *made = slot.load(std::memory_order_acquire))
        return made;
    HVCRYPTO_LOCK(HVCRYPTO_INIT_FUNCS);
    EVP_PKEY *kept = slot.load(std::memory_order_acquire);
    if (!kept) {
        OsslPtr<EVP_PKEY> made(make());
        if (made && slot.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel))
            kept = made.release(); // the slot's for the rest of the process
    }
    HVCRYPTO_UNLOCK(HVCRYPTO_INIT_FUNCS);
    return kept;
}

// The groups' parameters, made on first use and kept: the callback may run
// on any thread.
EVP_PKEY *cached_group(int is_export)
{
    static std::atomic<EVP_PKEY *> groups[2];
    const char *group = is_export ? "skip512" : "skip1024";
    return made_once(groups[is_export ? 1 : 0], [group] { return hvxSSL_GenDHParams(group); });
}

// A copy of the old DH object of a key.
OsslPtr<DH> old_dh_copy(EVP_PKEY *key)
{
    OsslPtr<DH> dh(key ? EVP_PKEY_get1_DH(key) : nullptr);
    if (!dh)
        return nullptr;
    OsslPtr<DH> copy(DHparams_dup(dh.get()));
    const BIGNUM *pub = nullptr, *priv = nullptr;
    DH_get0_key(dh.get(), &pub, &priv);
    if (copy && pub && DH_set0_key(copy.get(), BN_dup(pub), priv ? BN_dup(priv) : nullptr) != 1)
        return nullptr;
    return copy;
}

// The object the last call on this thread returned: the TLS library takes
// a reference of its own, so it is kept only until the thread's next call.
// One per thread, so that whichever thread the callback runs on, no other
// frees what it is still handing over. A thread's owner goes when the
// thread ends; the main thread's at exit, before the objects of static
// duration and the TLS library's own clean-up.
thread_local OsslPtr<DH> previous_dh;

} // namespace

EVP_PKEY *hvxSSL_GenDHParams(const char *group)
{
    EVP_PKEY *params = group ? dh_key(group, nullptr, nullptr) : nullptr;
    if (!params)
        SSL_DEBUG("hvxSSL_GenDHParams: error setting DH key params");
    return params;
}

EVP_PKEY *hvxSSL_DH_from_set(fwset *set)
{
    const char *group = set ? fwobj_get(set, "dhparams_id") : nullptr;
    // The key objects write their own default group as an empty name.
    if (group && (!*group || strcmp(group, "fw") == 0))
        group = "rvq512";
    OsslSecretBN priv(group ? fwSetValue2BN(set, "private") : nullptr);
    OsslPtr<BIGNUM> pub(group ? fwSetValue2BN(set, "public") : nullptr);
    OsslPtr<EVP_PKEY> key(priv && pub ? dh_key(group, pub.get(), priv.get()) : nullptr);
    if (key && !pair_agrees(key.get()))
        key.reset();
    if (!key)
        SSL_DEBUG("SSL_DH_from_set: error setting DH key");
    return key.release();
}

DH *hvxSSL_tmp_dh_cb(SSL *ssl, int is_export, int)
{
    previous_dh.reset();
    SSL_CTX *ctx = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    auto *params = ctx ? static_cast<_hvxSSLparams *>(SSL_CTX_get_ex_data(ctx, 0)) : nullptr;
    if (EVP_PKEY *pair = hvxSSLparams_GetDh(params)) {
        previous_dh = old_dh_copy(pair);
    } else {
        // The TLS library makes the key pair of each handshake from the
        // group itself, so a pair made here would be thrown away.
        previous_dh = old_dh_copy(cached_group(is_export));
    }
    if (!previous_dh)
        SSL_DEBUG("hvxSSL_tmp_dh_cb: no DH group to offer");
    return previous_dh.get();
}

EVP_PKEY *hvxSSL_tmp_rsa_cb()
{
    static std::atomic<EVP_PKEY *> key{nullptr};
    return made_once(key, [] {
        OsslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(hvxssl__libctx(), "RSA", hvxssl__propq()));
        EVP_PKEY *made = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 512) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) == 1 && EVP_PKEY_keygen(ctx.get(), &made) == 1)
            return made;
        EVP_PKEY_free(made);
        SSL_DEBUG("hvxSSL_tmp_rsa_cb: cannot make the temporary RSA key");
        return static_cast<EVP_PKEY *>(nullptr);
    });
}

void hvxssl__install_tmp_dh(SSL_CTX *ctx)
{
    SSL_CTX_set_tmp_dh_callback(ctx, hvxSSL_tmp_dh_cb);
}
