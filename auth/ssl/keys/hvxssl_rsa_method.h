// An RSA key of the TLS library whose private operations run through a key
// object: for own keys that cannot hand the TLS library a key of its own.
#pragma once

#include <openssl/evp.h>

class fwPubKey;

// A new TLS library key over the key object: the key's modulus and public
// exponent, the private operations (signing and decryption, PKCS#1 v1.5
// padding only) forwarded to the key object, which gets one more
// reference, released when the TLS library frees the key. Null for a null
// key, one that is not RSA or whose public part does not export.
EVP_PKEY *fw_newPkRSA(fwPubKey *key);
