// The SSL layer's one-time set-up: its own library context, the look-up
// of the handshakes' algorithms, the library's generator as the TLS
// library's random source, the TLS library's strings, and the session
// data indexes of the peer DH value and of the peer chain and root CA of
// cached server sessions.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "cert/x509/fwCerts.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/hvcrypto_mt.h"
#include "crypto/util/ossl_owner.h"
#include "trust/holder/fwRootCA.h"

static std::atomic<bool> done{false};
static OSSL_LIB_CTX *layer_libctx;
static int peer_dh_index = -1;
static int chain_index = -1;
static int root_ca_index = -1;

OSSL_LIB_CTX *hvxssl__libctx()
{
    return done.load(std::memory_order_acquire) ? layer_libctx : nullptr;
}

// No property query yet: the default provider answers every fetch.
const char *hvxssl__propq()
{
    return nullptr;
}

int hvxssl__peer_dh_index()
{
    return done.load(std::memory_order_acquire) ? peer_dh_index : -1;
}

// A duplicated TLS session shares the value: it is never changed once
// stored, so a second reference is enough, and each session frees its own.
static int peer_dh_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **from_d, int, long, void *)
{
    auto *dh = static_cast<EVP_PKEY *>(*from_d);
    return dh == nullptr || EVP_PKEY_up_ref(dh) == 1;
}

// The TLS library hands a freed session's value back here: the one place
// the slot's reference is freed by hand.
static void peer_dh_free(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    EVP_PKEY_free(static_cast<EVP_PKEY *>(ptr));
}

int hvxssl__session_chain_index()
{
    return done.load(std::memory_order_acquire) ? chain_index : -1;
}

int hvxssl__session_root_ca_index()
{
    return done.load(std::memory_order_acquire) ? root_ca_index : -1;
}

// A duplicated TLS session gets its own copy of the chain and its own
// reference to the root CA; each is released with its session.
static int chain_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **from_d, int, long, void *)
{
    if (auto *chain = static_cast<fwCerts *>(*from_d))
        *from_d = new fwCerts(*chain);
    return 1;
}

// The TLS library hands back what a slot of a session it frees held: the
// slot's own copy, released here by hand since no owner ever held it.
static void chain_free(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    // Called by the TLS library with the slot's own copy, which no owner holds.
    fwCerts_Free(static_cast<fwCerts *>(ptr));
}

static int root_ca_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **from_d, int, long, void *)
{
    // The duplicate session's slot holds this reference; root_ca_free releases it.
    fwSavePKobj(static_cast<fwRootCA *>(*from_d));
    return 1;
}

// The same for the slot's reference to the root CA.
static void root_ca_free(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    // Called by the TLS library with the slot's reference, which no owner holds.
    fwFreePKobj(static_cast<fwRootCA *>(ptr));
}

static bool make_libctx()
{
    OsslPtr<OSSL_LIB_CTX> libctx(OSSL_LIB_CTX_new());
    if (!libctx)
        return false;
    // The provider stays loaded as long as the process: the context is
    // never freed, so neither is the provider.
    OSSL_PROVIDER *default_provider = OSSL_PROVIDER_load(libctx.get(), "default");
    if (!default_provider)
        return false;
    // Without it the contexts still work, with fresh DH keys only.
    if (!hvxssl__dh_provider_load(libctx.get(), default_provider))
        SSL_DEBUG("hvxSSL_init: long-term DH keys cannot be used");
    // The layer keeps the context for the life of the process.
    layer_libctx = libctx.release();
    return true;
}

// A handshake has the TLS library look up, under the contexts' property
// query, the key derivation of TLS 1.2 (and within it the HMAC and the
// digest) and the HMAC key type of the record MAC of the CBC suites. The
// first look-up of each builds the answer and keeps it for the process:
// made here, they are not the first handshake's work. The derivation is of
// fixed bytes, not of a secret.
static void look_up_handshake_algorithms()
{
    const char *propq = hvxssl__dh_provider_propq();
    OsslPtr<EVP_KEYMGMT> hmac(EVP_KEYMGMT_fetch(layer_libctx, "HMAC", propq));
    OsslPtr<EVP_KDF> prf(EVP_KDF_fetch(layer_libctx, "TLS1-PRF", propq));
    OsslPtr<EVP_KDF_CTX> derive(prf ? EVP_KDF_CTX_new(prf.get()) : nullptr);
    unsigned char bytes[16] = {1};
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, bytes, sizeof bytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, bytes, sizeof bytes),
        OSSL_PARAM_construct_end(),
    };
    if (!hmac || !derive || EVP_KDF_derive(derive.get(), bytes, sizeof bytes, params) != 1)
        SSL_DEBUG("hvxSSL_init: the handshakes' algorithms cannot be looked up ahead");
}

int hvxSSL_init()
{
    if (done.load(std::memory_order_acquire))
        return 1;
    HVCRYPTO_LOCK(HVCRYPTO_INIT_FUNCS);
    int rc = 1;
    if (!done.load(std::memory_order_relaxed)) {
        rc = 0;
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        if (!make_libctx()) {
            SSL_DEBUG("hvxSSL_init: cannot make the layer's library context");
            rc = HVXSSL_INTERNAL;
        } else {
            look_up_handshake_algorithms();
            hvprng_set_ssl_rand_methods();
            peer_dh_index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, peer_dh_dup, peer_dh_free);
            if (peer_dh_index < 0)
                SSL_DEBUG("hvxSSL_init: no session data index: peer DH values are not kept");
            chain_index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, chain_dup, chain_free);
            root_ca_index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, root_ca_dup, root_ca_free);
            if (chain_index < 0 || root_ca_index < 0)
                SSL_DEBUG("hvxSSL_init: no session data index: cached sessions keep no peer chain");
            done.store(true, std::memory_order_release);
        }
    }
    HVCRYPTO_UNLOCK(HVCRYPTO_INIT_FUNCS);
    return rc;
}

void hvxSSL_RandSeed(const void *bytes, int length)
{
    if (bytes && length > 0)
        RAND_seed(bytes, length);
}
