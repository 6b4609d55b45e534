// The password-based pieces of PKCS#12: key derivation from the password
// form (SHA-1, a 64-byte block), the password-based ciphers, and the MAC.
#pragma once

#include <openssl/types.h>
#include <openssl/x509.h>

#include "base/util/hvBinBuf.h"

enum : int {
    // Salt bytes of every shrouded key and of the MAC written here.
    P12_SALT_LEN = 20,
    // The MAC: HMAC-SHA-1 under a 20-byte key.
    P12_MAC_LEN = 20,
    // The most iterations a file may ask for: more would keep a read busy
    // for minutes on a file made to do so.
    P12_MAX_ITERATIONS = 1 << 20,
};

// Key-derivation purposes.
enum : int { P12_KEY_ID = 1, P12_IV_ID = 2, P12_MAC_ID = 3 };

// The library context that holds the default and legacy providers (RC2 and
// RC4 live in the legacy one), made once per process; null when even the
// default provider cannot be loaded.
OSSL_LIB_CTX *p12__libctx();

// The iteration count of an INTEGER (null: 1), or -1 outside 1 to
// P12_MAX_ITERATIONS.
int p12__iterations(const ASN1_INTEGER *value);

// n bytes of key material of purpose id from the password form, the salt
// and the iteration count; 0 or -1.
int p12__derive(const hvBinBuf &pass, const unsigned char *salt, int salt_len, int id, int iterations,
                unsigned char *out, int n);

// The MAC of data: HMAC-SHA-1 under the key derived from the password form,
// salt and count, into mac (P12_MAC_LEN bytes). 0; -1 when the key cannot
// be derived; -2 when the HMAC fails.
int p12__mac(const hvBinBuf &pass, const unsigned char *salt, int salt_len, int iterations,
             const unsigned char *data, int len, unsigned char *mac);

// Decrypts (or encrypts) len bytes with the password-based algorithm that
// alg names, into out (marked sensitive); 0, or -1 for an unknown
// algorithm, bad parameters or a cipher failure.
int p12__pbe_crypt(const X509_ALGOR *alg, const hvBinBuf &pass, const unsigned char *in, int len,
                   bool encrypt, hvBinBuf &out);

// Sets alg to the password-based algorithm nid with a new random salt and
// the count; 0 or -1.
int p12__pbe_set(X509_ALGOR *alg, int nid, int iterations);
