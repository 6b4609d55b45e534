// Shared by the RSA sources: debug and error lines, the numbers of a key,
// and the operation wrapper every RSA primitive passes through.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "base/debug/debug_gate.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/util/ossl_owner.h"

#define RSA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define RSA_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)

// A copy of one number of the key (OSSL_PKEY_PARAM_RSA_N ...), or null;
// cleared when it goes, as the number asked for may be a private one.
OsslSecretBN rsa__number(EVP_PKEY *key, const char *name);
// Whether the key has its private exponent, and all five CRT values.
bool rsa__has_private(EVP_PKEY *key);
bool rsa__has_crt(EVP_PKEY *key);

// The four RSA primitives with PKCS#1 v1.5 padding, by the offload
// daemon's numbers (crypto/viru/viru.h): private decrypt, private encrypt
// (signing), public decrypt (recovering a signature), public encrypt. First
// offered to the offload daemon when it is in use. out must hold the
// modulus size. The output length, or -1.
int rsa_op_wrapper(int op, const unsigned char *in, int in_len, unsigned char *out, int out_cap,
                   EVP_PKEY *key);

// The installed generation routine called with its context.
class fwPubKey;
fwPKobjPtr<fwPubKey> rsa__generate_with_hook(int bits, int exponent);
