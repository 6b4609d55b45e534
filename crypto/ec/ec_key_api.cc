// Every call of the TLS library's deprecated EC_KEY interface, behind the
// small interface of ec_key_api.h.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>

#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/util/ossl_owner.h"

OsslPtr<EC_KEY> eckey__new_on_group(const EC_GROUP *group)
{
    OsslPtr<EC_KEY> key(EC_KEY_new());
    // A key that cannot take the group is freed by its owner when the null return replaces it.
    if (key && EC_KEY_set_group(key.get(), group) != 1)
        return nullptr;
    return key;
}

// The release of OsslPtr<EC_KEY>: one reference of the key dropped.
void OsslFree<EC_KEY>::operator()(EC_KEY *key) const
{
    // Only one reference is dropped, so a key the semi-ephemeral cache also holds stays alive
    // while another reference remains.
    EC_KEY_free(key);
}

bool eckey__up_ref(EC_KEY *key)
{
    // The wrappers turn the library's 1-for-success result into true and every other result into
    // false.
    return EC_KEY_up_ref(key) == 1;
}

bool eckey__generate(EC_KEY *key)
{
    return EC_KEY_generate_key(key) == 1;
}

// The getters give null for a null key; the setters pass the key straight through.
const EC_GROUP *eckey__group(const EC_KEY *key)
{
    return key ? EC_KEY_get0_group(key) : nullptr;
}

const EC_POINT *eckey__public(const EC_KEY *key)
{
    return key ? EC_KEY_get0_public_key(key) : nullptr;
}

const BIGNUM *eckey__private(const EC_KEY *key)
{
    return key ? EC_KEY_get0_private_key(key) : nullptr;
}

bool eckey__set_private(EC_KEY *key, const BIGNUM *priv)
{
    return EC_KEY_set_private_key(key, priv) == 1;
}

bool eckey__set_public(EC_KEY *key, const EC_POINT *point)
{
    return EC_KEY_set_public_key(key, point) == 1;
}

bool eckey__check(const EC_KEY *key)
{
    return EC_KEY_check_key(key) == 1;
}

int eckey__precompute(EC_GROUP *group)
{
    // The precomputation is done once per group and its 1 or 0 result is only logged by the group
    // cache.
    return EC_GROUP_precompute_mult(group, nullptr);
}

bool eckey__private_der(const EC_KEY *key, OsslSecretBytes &out)
{
    return out.took(i2d_ECPrivateKey(const_cast<EC_KEY *>(key), out.fill()));
}

bool eckey__read_private_der(EC_KEY *key, const unsigned char *der, long len)
{
    const unsigned char *p = der;
    // The address of key is passed, so d2i fills the given key in place; p advances on a local
    // copy and leaves der untouched.
    return d2i_ECPrivateKey(&key, &p, len) != nullptr;
}

int eckey__sig_size(const EC_KEY *key)
{
    return ECDSA_size(key);
}

int eckey__sign(const unsigned char *data, int len, unsigned char *sig, unsigned int *sig_len,
                const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key)
{
    // The type argument is ignored by the library; kinv and r may be null, and then they are
    // computed for each signature.
    return ECDSA_sign_ex(0, data, len, sig, sig_len, kinv, r, key);
}

int eckey__verify(const unsigned char *data, int len, const unsigned char *sig, int sig_len, EC_KEY *key)
{
    return ECDSA_verify(0, data, len, sig, sig_len, key);
}

int eckey__compute_dh(unsigned char *out, size_t len, const EC_POINT *peer, const EC_KEY *key)
{
    // With no derivation function, the raw shared x coordinate is copied, at most len bytes; the
    // result is the count written.
    return ECDH_compute_key(out, len, peer, key, nullptr);
}
