// Shared by the PKCS#1 sources and the RSA key: debug lines, and RSA keys
// of the TLS library to and from their PKCS#1 DER and their numbers.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstddef>

#include "base/debug/debug_gate.h"

class hvBinBuf;

#define PKCS1_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// A key from exactly the PKCS#1 DER of the chosen form (RSAPrivateKey when
// priv is set, else RSAPublicKey); null for anything else, including the
// PKCS#8 and SubjectPublicKeyInfo wrappings the TLS library's decoder also
// takes.
EVP_PKEY *pkcs1__decode(const unsigned char *der, size_t len, bool priv);
// The public form's decode: exactly the DER of an RSAPublicKey, two
// INTEGERs that are not negative, each in its shortest form; what the TLS
// library's decoder reads and encodes again to the same bytes.
EVP_PKEY *pkcs1__decode_public(const unsigned char *der, size_t len);
// The PKCS#1 DER of the chosen form into out, which is marked sensitive for
// a private key; 0, or -1 (also for a private form of a key without one).
int pkcs1__encode(EVP_PKEY *key, bool priv, hvBinBuf &out);

// The numbers of an RSA key; n and e are required, d makes it private, and
// the CRT values are used only when all five are there.
struct pkcs1__numbers {
    const BIGNUM *n;
    const BIGNUM *e;
    const BIGNUM *d;
    const BIGNUM *p;
    const BIGNUM *q;
    const BIGNUM *dmp1;
    const BIGNUM *dmq1;
    const BIGNUM *iqmp;
};
EVP_PKEY *pkcs1__from_numbers(const pkcs1__numbers &numbers);

// A copy of bytes in a malloc buffer for a caller to free; null when
// memory is missing (never for len 0).
unsigned char *pkcs1__malloc_copy(const unsigned char *bytes, size_t len);

// What a key signs for a signing mode: the DigestInfo of the digest in, in
// info, for the digest modes, and in itself for the raw ones. Sets data and
// len; 0, FW_PK_NO_DIGEST_INFO or FW_PK_UNSUPPORTED (an unknown mode).
int pkcs1__signing_input(int mode, int md, const unsigned char *in, int inLen, hvBinBuf &info,
                         const unsigned char **data, int *len);
