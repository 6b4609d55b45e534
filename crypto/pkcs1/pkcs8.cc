// An RSAPrivateKey wrapped as PKCS#8 PrivateKeyInfo and unwrapped again.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/util/ossl_owner.h"

int fwPKCS8fromPKCS1(const hvBinBuf &in, hvBinBuf &out)
{
    if (in.IsEmpty())
        return -1;
    OsslPtr<PKCS8_PRIV_KEY_INFO> info(PKCS8_PRIV_KEY_INFO_new());
    if (!info)
        return -1;
    // The info takes over its own copy of the key, so out may be in.
    OsslSecretBytes key(OPENSSL_memdup(in.Data(), in.Len()), in.Len());
    if (!key.data() || PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_rsaEncryption), 0, V_ASN1_NULL, nullptr,
                                       key.data(), static_cast<int>(key.size())) != 1)
        return -1;
    key.release(); // the info owns the copy now
    OsslSecretBytes der;
    if (!der.took(i2d_PKCS8_PRIV_KEY_INFO(info.get(), der.fill())))
        return -1;
    out.SetSensitive(1);
    out.Set(der.data(), static_cast<uint32_t>(der.size()));
    return 0;
}

int fwPKCS1fromPKCS8(unsigned char *buf, int *len)
{
    if (!buf || !len || *len < 1)
        return -1;
    const unsigned char *p = buf;
    OsslPtr<PKCS8_PRIV_KEY_INFO> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, *len));
    if (!info || p != buf + *len) {
        PKCS1_DEBUG("fwPKCS1fromPKCS8: Error parsing pkcs8");
        return -1;
    }
    const ASN1_OBJECT *algorithm = nullptr;
    const unsigned char *key = nullptr;
    int key_len = 0;
    if (PKCS8_pkey_get0(&algorithm, &key, &key_len, nullptr, info.get()) != 1 || !algorithm || !key ||
        key_len < 1) {
        PKCS1_DEBUG("fwPKCS1fromPKCS8: Error parsing pkcs8 data");
        return -1;
    }
    if (OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
        char name[80];
        OBJ_obj2txt(name, sizeof name, algorithm, 1);
        PKCS1_DEBUG("fwPKCS1fromPKCS8: Error wrong algorithm: %s, %d bytes of key", name, key_len);
        return -1;
    }
    // The key lies inside the info, never inside buf, and is shorter.
    memcpy(buf, key, static_cast<size_t>(key_len));
    // The caller's buffer past the key still holds the rest of the encoded key.
    OPENSSL_cleanse(buf + key_len, static_cast<size_t>(*len - key_len));
    *len = key_len;
    return 0;
}
