// A key object from either set form of an RSA key.
#include <cstdlib>

#include "base/set/fwobj.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/internal/rsa_internal.h"

// The bytes of a binary attribute, in a buffer sized by the text; false
// when it is missing or empty.
static bool binary_of(fwset *set, const char *name, hvBinBuf &bytes)
{
    int capacity = fwobj_getbinarylen(set, name);
    if (capacity < 1)
        return false;
    bytes.Set(static_cast<uint32_t>(capacity));
    int len = fwobj_getbinary(set, name, bytes.Data(), capacity);
    if (len < 1)
        return false;
    bytes.Set(static_cast<uint32_t>(len));
    return true;
}

// The key made from the PKCS#8 of the "private" member, when it has one.
static fwPubKey *from_pkcs8(fwset *set)
{
    fwset *priv = fwobj_getobj(set, "private", 0);
    hvBinBuf der;
    der.SetSensitive(1);
    if (!priv || !binary_of(priv, "pkcs8", der))
        return nullptr;
    int len = static_cast<int>(der.Len());
    fwPubKey *key = nullptr;
    if (fwPKCS1fromPKCS8(der.Data(), &len) == 0)
        key = fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, der.Data(), len);
    if (!key)
        RSA_DEBUG("fwImportRSAKey_from_Set: error reading pkcs8 - continuing");
    return key;
}

// The key of the flat form: big-endian "public" and "modulus".
static fwPubKey *from_flat_form(fwset *set)
{
    hvBinBuf exponent;
    hvBinBuf modulus;
    if (!binary_of(set, "public", exponent) || !binary_of(set, "modulus", modulus))
        return nullptr;
    unsigned char *der = nullptr;
    int len = 0;
    if (fwRsaPk2PKCS1(modulus.Data(), static_cast<int>(modulus.Len()), exponent.Data(),
                      static_cast<int>(exponent.Len()), &der, &len) != 0)
        return nullptr;
    fwPubKey *key = fwImportRSAKey(FW_PK_FORMAT_PUBLIC_DER, der, len);
    free(der);
    return key;
}

fwPubKey *fwImportRSAKey_from_Set(fwset *set)
{
    if (!set)
        return nullptr;
    fwPubKey *key = fwImportRSAKey(FW_PK_FORMAT_SET, set, FW_PK_SET_FORM_SIZE);
    if (!key)
        key = from_pkcs8(set);
    if (!key)
        key = from_flat_form(set);
    return key;
}
