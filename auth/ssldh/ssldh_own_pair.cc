// The own long-term DH pair and the TLS params of a run, made once and
// kept. Converting the own key set checks that the pair agrees with itself
// (a modular exponentiation), and new params make two TLS contexts (one
// only to try the cipher list): together most of what a resumed "ssl"
// connect costs each side. The pair is kept for as long as the own key
// set holds the same numbers; the set-up of the definitions makes the
// first run's params ahead, so that the process's first connect waits for
// neither.
#include <openssl/bn.h>

#include <mutex>
#include <string>
#include <utility>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_owned.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/dh/hvxssl_dh.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/ossl_owner.h"
#include "sic/putkey/sic_setfile.h"

namespace {

// The numbers a pair was made of, and the pair.
struct KeptPair {
    std::string group;
    OsslSecretBN priv;
    OsslPtr<BIGNUM> pub;
    OsslPtr<EVP_PKEY> pair;
};

// One pair and one set of params for the whole process: "ssl" and
// "sslclear" read the same keys file, so their definitions share them. A
// set with other numbers replaces the pair and drops the params made
// with it. Both live as long as the process, held by pointer: an owner at
// namespace scope would free them at exit after the TLS library's own
// clean-up.
struct Kept {
    std::mutex lock;
    KeptPair own;
    hvxSSL_Owned<_hvxSSLparams> ready; // made with own.pair, not yet used
};

Kept &kept()
{
    static Kept *k = new Kept;
    return *k;
}

// The own key set as the keys file holds it, without making one: the
// set-up of the definitions writes no file.
fwset *stored_key_set(sicSSLdh *defs)
{
    fwset *key = fwobj_getobj(sic_get_kobj(defs->keys, SIC_MY_RECORD), "", 0);
    return key && key->getnattr() > 0 ? key : nullptr;
}

// Whether the kept pair was made of the set's numbers.
bool same_numbers(const KeptPair &own, const char *group, const BIGNUM *priv, const BIGNUM *pub)
{
    return own.pair && group && priv && pub && own.group == group && BN_cmp(own.priv.get(), priv) == 0 &&
           BN_cmp(own.pub.get(), pub) == 0;
}

// A new reference to the pair of the key set, converted only when the
// set's numbers are not the kept pair's; called with the lock held.
EVP_PKEY *pair_of(Kept &k, fwset *set)
{
    const char *group = fwobj_get(set, "dhparams_id");
    OsslSecretBN priv(group ? fwSetValue2BN(set, "private") : nullptr);
    OsslPtr<BIGNUM> pub(group ? fwSetValue2BN(set, "public") : nullptr);
    if (!same_numbers(k.own, group, priv.get(), pub.get())) {
        OsslPtr<EVP_PKEY> pair(hvxSSL_DH_from_set(set));
        if (!pair)
            return nullptr;
        k.ready.reset();
        k.own = KeptPair{group, std::move(priv), std::move(pub), std::move(pair)};
    }
    EVP_PKEY_up_ref(k.own.pair.get());
    return k.own.pair.get();
}

// New params of a run with the pair (taken over), null when they cannot
// be made.
hvxSSL_Owned<_hvxSSLparams> new_params(OsslPtr<EVP_PKEY> pair)
{
    // 0x1E: TLS 1.0 and later; the other bits ask for nothing this build has.
    hvxSSL_Owned<_hvxSSLparams> params(hvxSSLparams_New(0x1E));
    // Without the long-term DH provider every handshake would use a fresh
    // key: a first contact would learn a value the peer never shows again.
    if (params && !hvxssl__dh_provider_ready()) {
        SSLDH_DEBUG("ssldh__params: the TLS layer cannot use long-term DH keys");
        return nullptr;
    }
    if (!params || !pair ||
        hvxSSLparams_SetCipherSuite(params.get(), "strong", "strong", HVXSSL_CIPHERS_ADH) != 0)
        return nullptr;
    // The params take the pair.
    hvxSSLparams_SetDh(params.get(), pair.release());
    return params;
}

} // namespace

EVP_PKEY *ssldh__own_pair(sicSSLdh *defs)
{
    fwset *mine = defs ? sic_get_my_authkey(defs->keys) : nullptr;
    if (!mine)
        return nullptr;
    Kept &k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    return pair_of(k, mine);
}

hvxSSL_Owned<_hvxSSLparams> ssldh__params(sicSSLdh *defs)
{
    OsslPtr<EVP_PKEY> pair(ssldh__own_pair(defs));
    Kept &k = kept();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        // The params made ahead serve when they hold the own pair as it is
        // now, and the layer can still use it.
        if (k.ready && pair && hvxSSLparams_GetDh(k.ready.get()) == pair.get() && hvxssl__dh_provider_ready())
            return std::move(k.ready);
    }
    return new_params(std::move(pair));
}

void ssldh__prepare(sicSSLdh *defs)
{
    // Both files are read now rather than at the first connect; the handles
    // notice a later change and read them again.
    if (defs->sessions)
        sic_putkey__preload(defs->sessions);
    fwset *mine = sic_putkey__preload(defs->keys) ? stored_key_set(defs) : nullptr;
    if (!mine || hvxSSL_init() < 0 || !hvxssl__dh_provider_ready())
        return;
    Kept &k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    OsslPtr<EVP_PKEY> pair(pair_of(k, mine));
    if (pair && !k.ready)
        k.ready = new_params(std::move(pair));
}
