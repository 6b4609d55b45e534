// RSA keys to and from their PKCS#1 DER, and their numbers in the debug log.
#include <openssl/core_names.h>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwBN.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"

// Any nonzero priv selects the RSAPrivateKey form, and the encoding and its return code come
// straight from pkcs1__encode.
int hvRSA_to_buf(EVP_PKEY *rsa, hvBinBuf &buf, int priv)
{
    return pkcs1__encode(rsa, priv != 0, buf);
}

EVP_PKEY *hvRSA_from_buf(const unsigned char *data, int len, int priv)
{
    // A null pointer or a length below 1 gives null before decoding, so the size_t cast never sees
    // a negative len.
    if (!data || len < 1)
        return nullptr;
    return pkcs1__decode(data, static_cast<size_t>(len), priv != 0);
}

int hvRSA_is_ok(const unsigned char *data, int len, int priv)
{
    // The key is decoded only to be inspected and is released on return; a zero modulus counts as
    // not OK, just as a missing one does.
    OsslPtr<EVP_PKEY> key(hvRSA_from_buf(data, len, priv));
    OsslSecretBN n = rsa__number(key.get(), OSSL_PKEY_PARAM_RSA_N);
    return n && !BN_is_zero(n.get());
}

void hvRSA_herror(EVP_PKEY *rsa)
{
    // Nothing is copied out of the key unless the debug gate is open.
    if (!herror__gate())
        return;
    if (!rsa) {
        RSA_DEBUG("No RSA key\n");
        return;
    }
    OsslSecretBN n = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_N);
    OsslSecretBN e = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_E);
    fwBN_herror(n.get(), "Modulus");
    // The label tells a public exponent that sits beside a private one apart from the only
    // exponent of a public key.
    fwBN_herror(e.get(), rsa__has_private(rsa) ? "Public exponent" : "Exponent");
    if (rsa__has_crt(rsa))
        RSA_DEBUG("Private operation can use shortcut");
}
