// A key object's RSA key handed out as a key of the TLS library or as a set.
#include "base/util/hvBinBuf.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"

// The key's DER of one form; false when it cannot give it.
static bool export_der(fwPubKey *key, fwPK_Format format, hvBinBuf &der)
{
    int len = key->Export(format, nullptr, 0);
    if (len < 1)
        return false;
    if (format == FW_PK_FORMAT_PRIVATE_DER)
        der.SetSensitive(1);
    der.Set(static_cast<uint32_t>(len));
    len = key->Export(format, der.Data(), len);
    if (len < 1)
        return false;
    der.Set(static_cast<uint32_t>(len));
    return true;
}

EVP_PKEY *fwExportRSAKey(fwPubKey *key, int priv)
{
    static const char who[] = "fwExportRSAKey";
    if (!key)
        return nullptr;
    hvBinBuf der;
    if (!export_der(key, priv ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER, der)) {
        RSA_DEBUG("%s: error exporting public part!", who);
        return nullptr;
    }
    EVP_PKEY *rsa = hvRSA_from_buf(der.Data(), static_cast<int>(der.Len()), priv);
    if (!rsa) {
        RSA_DEBUG("%s: hvRSA_from_buf failed", who);
        return nullptr;
    }
    // The new key's one reference is the caller's: a second one would keep
    // it alive after the caller's release.
    return rsa;
}

fwset *fwExportRSAKey_to_Set(fwPubKey *key)
{
    static const char who[] = "fwExportRSAKey_to_Set";
    if (!key)
        return nullptr;
    fwset *set = nullptr;
    if (key->Export(FW_PK_FORMAT_SET, &set, FW_PK_SET_FORM_SIZE) == 0 && set)
        return set;
    hvBinBuf der;
    if (!export_der(key, FW_PK_FORMAT_PUBLIC_DER, der)) {
        RSA_DEBUG("%s: error exporting public part!", who);
        return nullptr;
    }
    OsslPtr<EVP_PKEY> rsa(hvRSA_from_buf(der.Data(), static_cast<int>(der.Len()), 0));
    if (!rsa) {
        RSA_DEBUG("%s: hvRSA_from_buf failed", who);
        return nullptr;
    }
    return hvRSA_to_set(rsa.get());
}
