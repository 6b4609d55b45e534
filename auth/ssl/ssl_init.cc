// The SSL layer's one-time set-up: its own library context, the library's
// generator as the TLS library's random source, the TLS library's strings,
// and the session data index of the peer DH value.
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>

#include "auth/ssl/hvxssl.h"
#include "auth/ssl/internal/hvxssl_internal.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/hvcrypto_mt.h"

static std::atomic<bool> done{false};
static OSSL_LIB_CTX *layer_libctx;
static int peer_dh_index = -1;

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

static void peer_dh_free(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    EVP_PKEY_free(static_cast<EVP_PKEY *>(ptr));
}

static bool make_libctx()
{
    OSSL_LIB_CTX *libctx = OSSL_LIB_CTX_new();
    if (!libctx)
        return false;
    // The provider stays loaded as long as the process: the context is
    // never freed, so neither is the provider.
    if (!OSSL_PROVIDER_load(libctx, "default")) {
        OSSL_LIB_CTX_free(libctx);
        return false;
    }
    layer_libctx = libctx;
    return true;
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
            hvprng_set_ssl_rand_methods();
            peer_dh_index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, peer_dh_dup, peer_dh_free);
            if (peer_dh_index < 0)
                SSL_DEBUG("hvxSSL_init: no session data index: peer DH values are not kept");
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
