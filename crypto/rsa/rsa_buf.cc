// RSA keys to and from their PKCS#1 DER, and their numbers in the debug log.
#include <openssl/core_names.h>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwBN.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"

int hvRSA_to_buf(EVP_PKEY *rsa, hvBinBuf &buf, int priv)
{
    return pkcs1__encode(rsa, priv != 0, buf);
}

EVP_PKEY *hvRSA_from_buf(const unsigned char *data, int len, int priv)
{
    if (!data || len < 1)
        return nullptr;
    return pkcs1__decode(data, static_cast<size_t>(len), priv != 0);
}

int hvRSA_is_ok(const unsigned char *data, int len, int priv)
{
    EVP_PKEY *key = hvRSA_from_buf(data, len, priv);
    BIGNUM *n = rsa__number(key, OSSL_PKEY_PARAM_RSA_N);
    int ok = n && !BN_is_zero(n);
    BN_free(n);
    EVP_PKEY_free(key);
    return ok;
}

void hvRSA_herror(EVP_PKEY *rsa)
{
    if (!herror__gate())
        return;
    if (!rsa) {
        RSA_DEBUG("No RSA key\n");
        return;
    }
    BIGNUM *n = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_N);
    BIGNUM *e = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_E);
    fwBN_herror(n, "Modulus");
    fwBN_herror(e, rsa__has_private(rsa) ? "Public exponent" : "Exponent");
    if (rsa__has_crt(rsa))
        RSA_DEBUG("Private operation can use shortcut");
    BN_free(n);
    BN_free(e);
}
