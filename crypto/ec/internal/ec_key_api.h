// The TLS library's EC_KEY calls the EC sources use. That interface is
// deprecated; keeping every call to it in one source leaves one place to
// change when the keys move to the library's newer interface.
#pragma once

#include <openssl/ec.h>

#include "crypto/util/ossl_owner.h"

// A new key on the group (which the key copies), or null.
OsslPtr<EC_KEY> eckey__new_on_group(const EC_GROUP *group);
// One more reference; false on failure.
bool eckey__up_ref(EC_KEY *key);
// A new key pair on the key's group; false on failure.
bool eckey__generate(EC_KEY *key);

const EC_GROUP *eckey__group(const EC_KEY *key);
const EC_POINT *eckey__public(const EC_KEY *key);
const BIGNUM *eckey__private(const EC_KEY *key);
bool eckey__set_private(EC_KEY *key, const BIGNUM *priv);
bool eckey__set_public(EC_KEY *key, const EC_POINT *point);
// The TLS library's full check of the key; true when it passes.
bool eckey__check(const EC_KEY *key);
// The generator precomputation of a group; the library's result.
int eckey__precompute(EC_GROUP *group);

// ECPrivateKey DER of the key into out, which wipes it when it goes;
// whether there are bytes.
bool eckey__private_der(const EC_KEY *key, OsslSecretBytes &out);
// Reads ECPrivateKey DER onto the key, which must have its group; false on
// failure.
bool eckey__read_private_der(EC_KEY *key, const unsigned char *der, long len);

// ECDSA with the key: the largest signature, a signature of data (with a
// precomputed kinv and r when given), and a check; the library's results.
int eckey__sig_size(const EC_KEY *key);
int eckey__sign(const unsigned char *data, int len, unsigned char *sig, unsigned int *sig_len,
                const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key);
int eckey__verify(const unsigned char *data, int len, const unsigned char *sig, int sig_len, EC_KEY *key);

// ECDH without key-derivation function: the secret's length, or -1.
int eckey__compute_dh(unsigned char *out, size_t len, const EC_POINT *peer, const EC_KEY *key);
