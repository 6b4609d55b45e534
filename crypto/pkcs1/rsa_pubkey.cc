// An RSAPublicKey to and from its modulus and public exponent.
#include <openssl/core_names.h>

#include <cstdlib>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/util/ossl_owner.h"

// The big-endian bytes of one number of the key, in a malloc buffer.
static bool number_bytes(EVP_PKEY *key, const char *name, unsigned char **out, int *out_len)
{
    BIGNUM *number = nullptr;
    // With number null, the call allocates a new BIGNUM, which bn then frees.
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return false;
    OsslPtr<BIGNUM> bn(number);
    int len = BN_num_bytes(bn.get());
    *out = static_cast<unsigned char *>(malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (*out) {
        // BN_bn2bin writes exactly len big-endian bytes, with no leading zeros.
        BN_bn2bin(bn.get(), *out);
        *out_len = len;
    }
    return *out != nullptr;
}

int fwPKCS1toRsaPk(const unsigned char *der, int len, unsigned char **modulus, int *modulusLen,
                   unsigned char **exponent, int *exponentLen)
{
    if (!modulus || !modulusLen || !exponent || !exponentLen || len < 1)
        return -1;
    // With priv false this goes through pkcs1__decode_public, so only a DER RSAPublicKey with
    // nothing after it is accepted.
    OsslPtr<EVP_PKEY> key(pkcs1__decode(der, static_cast<size_t>(len), false));
    if (!key) {
        PKCS1_DEBUG("fwPKCS1toRsaPk decoding rsa failed");
        return -1;
    }
    *modulus = *exponent = nullptr;
    // Both pointers were set null beforehand, so the failure path can free them whether or not the
    // second call was reached.
    bool done = number_bytes(key.get(), OSSL_PKEY_PARAM_RSA_N, modulus, modulusLen) &&
                number_bytes(key.get(), OSSL_PKEY_PARAM_RSA_E, exponent, exponentLen);
    if (!done) {
        PKCS1_DEBUG("fwPKCS1toRsaPk failed to convert rsa to buffer");
        free(*modulus);
        free(*exponent);
        *modulus = *exponent = nullptr;
        return -1;
    }
    return 0;
}

int fwRsaPk2PKCS1(const unsigned char *modulus, int modulusLen, const unsigned char *exponent,
                  int exponentLen, unsigned char **out, int *outLen)
{
    if (!modulus || !exponent || !out || !outLen || modulusLen < 1 || exponentLen < 1) {
        PKCS1_DEBUG("fwRsaPk2PKCS1 func argument is null");
        return -1;
    }
    // BN_bin2bn reads big-endian and leading zero bytes drop out: 00 01 00 01 becomes 65537, which
    // later comes back as 01 00 01.
    OsslPtr<BIGNUM> n(BN_bin2bn(modulus, modulusLen, nullptr));
    OsslPtr<BIGNUM> e(BN_bin2bn(exponent, exponentLen, nullptr));
    pkcs1__numbers numbers = {};
    numbers.n = n.get();
    numbers.e = e.get();
    // A failed BN_bin2bn leaves key null, and pkcs1__encode returns -1 for a null key, so there is
    // one error path.
    OsslPtr<EVP_PKEY> key(n && e ? pkcs1__from_numbers(numbers) : nullptr);
    hvBinBuf der;
    int rc = pkcs1__encode(key.get(), false, der);
    if (rc == 0 && (*out = pkcs1__malloc_copy(der.Data(), der.Len())) != nullptr) {
        *outLen = static_cast<int>(der.Len());
        return 0;
    }
    PKCS1_DEBUG("fwRsaPk2PKCS1 encoding Rsa failed ");
    return -1;
}
