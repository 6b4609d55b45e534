// RSA keys to and from their attribute-set form.
#include <openssl/core_names.h>

#include <vector>

#include "base/set/fwobj.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwBN.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"

// Builds a set holding "public" and "modulus" for any key with n and e. A nonzero d adds
// "private". A key with all five CRT numbers also gets its PKCS#8 under that member. A failing
// PKCS#8 step is only logged, and the set is returned without it.
fwset *hvRSA_to_set(EVP_PKEY *rsa)
{
    OsslSecretBN n = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_N);
    OsslSecretBN e = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_E);
    OsslSecretBN d = rsa__number(rsa, OSSL_PKEY_PARAM_RSA_D);
    fwset *set = n && e ? fwobj_new("") : nullptr;
    if (set && d && !BN_is_zero(d.get())) {
        fwBN2SetValue(set, "private", d.get());
        if (rsa__has_crt(rsa)) {
            hvBinBuf der;
            // The private PKCS#1 DER is rewritten in the same buffer as PKCS#8 before it is
            // stored.
            if (hvRSA_to_buf(rsa, der, 1) != 0)
                RSA_DEBUG("hvRSA_to_set: error converting to pkcs1");
            else if (fwPKCS8fromPKCS1(der, der) != 0)
                RSA_DEBUG("hvRSA_to_set: error converting to pkcs8");
            else
                fwobj_putbinary(fwobj_getobj(set, "private", 0), "pkcs8", der.Data(),
                                static_cast<int>(der.Len()));
        }
    }
    if (set) {
        fwBN2SetValue(set, "public", e.get());
        fwBN2SetValue(set, "modulus", n.get());
    }
    return set;
}

// The key in the "pkcs8" attribute of the "private" member; null when there
// is none or it does not decode.
static EVP_PKEY *key_from_pkcs8(fwset *priv)
{
    int capacity = fwobj_getbinarylen(priv, "pkcs8");
    if (capacity < 1)
        return nullptr;
    // The text's length, never anything read from the text itself, bounds
    // the buffer.
    hvBinBuf der(static_cast<uint32_t>(capacity));
    der.SetSensitive(1);
    int len = fwobj_getbinary(priv, "pkcs8", der.Data(), capacity);
    // The text is the whole private key: the log tells only its length.
    RSA_DEBUG("hvRSA_from_set: pkcs8 of %d bytes", len);
    RSA_DEBUG("hvRSA_from_set: nb %d, len %d", len, capacity);
    EVP_PKEY *key = nullptr;
    // A len below 1 means the read failed. fwPKCS1fromPKCS8 updates len, which then gives the
    // length handed to hvRSA_from_buf.
    if (len >= 1 && fwPKCS1fromPKCS8(der.Data(), &len) == 0)
        key = hvRSA_from_buf(der.Data(), len, 1);
    if (key)
        RSA_DEBUG("hvRSA_from_set: got rsa from pkcs8");
    else
        RSA_DEBUG("hvRSA_from_set: error reading pkcs8 - continuing");
    return key;
}

EVP_PKEY *hvRSA_from_set(fwset *set)
{
    if (!set)
        return nullptr;
    fwset *priv = fwobj_getobj(set, "private", 0);
    // The PKCS#8 form wins when it is present. If it fails to decode, the function falls through
    // to the numbers below.
    if (priv && fwobj_getbinarylen(priv, "pkcs8") > 0) {
        EVP_PKEY *key = key_from_pkcs8(priv);
        if (key)
            return key;
    }
    OsslPtr<BIGNUM> n(fwSetValue2BN(set, "modulus"));
    OsslPtr<BIGNUM> e(fwSetValue2BN(set, "public"));
    // d is read only when a "private" member exists, from the set's "private" value.
    OsslSecretBN d(priv ? fwSetValue2BN(set, "private") : nullptr);
    EVP_PKEY *key = nullptr;
    // A set with a "private" member but no readable d is rejected rather than downgraded to a
    // public key.
    if (n && e && (!priv || d)) {
        // Zeroing leaves every other number null, so the key is built from n, e and d alone; d is
        // null for a public key.
        pkcs1__numbers numbers = {};
        numbers.n = n.get();
        numbers.e = e.get();
        numbers.d = d.get();
        key = pkcs1__from_numbers(numbers);
    }
    if (!key) {
        RSA_DEBUG("hvRSA_from_set: Error parsing key");
        RSA_DEBUG("hvRSA_from_set: failed to get rsa");
    }
    return key;
}
