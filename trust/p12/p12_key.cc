// Private keys in and out of PrivateKeyInfo, and the friendly names of bags.
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <cstdlib>

#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/rsa/hvSRSA.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_key.h"
#include "trust/p12/internal/p12_owners.h"

// Whether der is one DER SEQUENCE of exactly len bytes. The EC importer
// stops at the end of the key and would take bytes after it unseen.
static bool one_sequence(const unsigned char *der, int len)
{
    const unsigned char *p = der;
    long content = 0;
    int tag = 0;
    int cls = 0;
    int flags = ASN1_get_object(&p, &content, &tag, &cls, len);
    return !(flags & 0x80) && flags == V_ASN1_CONSTRUCTED && tag == V_ASN1_SEQUENCE &&
           cls == V_ASN1_UNIVERSAL && (p - der) + content == len;
}

fwPubKey *fwPubKeyfromPKCS8(const PKCS8_PRIV_KEY_INFO *info)
{
    static const char who[] = "fwPubKeyfromPKCS8";
    const ASN1_OBJECT *oid = nullptr;
    const unsigned char *octets = nullptr;
    int len = 0;
    const X509_ALGOR *alg = nullptr;
    if (!info || PKCS8_pkey_get0(&oid, &octets, &len, &alg, info) != 1 || !octets || len < 1) {
        P12_ERROR("%s: no key", who);
        return nullptr;
    }
    switch (OBJ_obj2nid(oid)) {
    case NID_rsaEncryption: {
        P12_DEBUG("%s: decoding RSA key", who);
        fwPubKey *key = fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, octets, len);
        if (!key)
            P12_ERROR("%s: Error decoding RSA key", who);
        return key;
    }
    case NID_X9_62_id_ecPublicKey: {
        P12_DEBUG("%s: decoding ECDSA key", who);
        int ptype = 0;
        const void *pval = nullptr;
        X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
        int curve = ptype == V_ASN1_OBJECT ? OBJ_obj2nid(static_cast<const ASN1_OBJECT *>(pval)) : NID_undef;
        fwPubKey *key = hvECDSA_curve_name(curve) && one_sequence(octets, len)
                            ? fwImportECDSAKey(FW_PK_FORMAT_PRIVATE_DER, octets, len, curve)
                            : nullptr;
        if (!key)
            P12_ERROR("%s: Error decoding ECDSA key", who);
        return key;
    }
    default:
        P12_ERROR("%s: unsupported algorithm.", who);
        return nullptr;
    }
}

char *FriendlyName2str(const ASN1_TYPE *value)
{
    if (!value || value->type != V_ASN1_BMPSTRING || !value->value.bmpstring)
        return nullptr;
    const unsigned char *bytes = ASN1_STRING_get0_data(value->value.bmpstring);
    int chars = ASN1_STRING_length(value->value.bmpstring) / 2;
    char *text = static_cast<char *>(malloc(static_cast<size_t>(chars) + 1));
    if (!text)
        return nullptr;
    // The names are the library's own byte form: the low byte of each
    // character is the byte. A 0 ends the text (the form's final pair).
    int n = 0;
    while (n < chars && bytes[2 * n + 1] != 0) {
        text[n] = static_cast<char>(bytes[2 * n + 1]);
        ++n;
    }
    text[n] = '\0';
    return text;
}

// The curve of an ECDSA key by its size; the library has one curve a size.
static int curve_of(fwPubKey *key)
{
    switch (key->GetLen(FW_PK_LEN_BITS)) {
    case 256:
        return NID_X9_62_prime256v1;
    case 384:
        return NID_secp384r1;
    case 521:
        return NID_secp521r1;
    default:
        return NID_undef;
    }
}

int p12__pkcs8_of(fwPubKey *key, hvBinBuf &der)
{
    static const char who[] = "p12__pkcs8_of";
    if (!key || !key->OK()) {
        P12_DEBUG("%s: invalid key.", who);
        return -1;
    }
    int ptype = V_ASN1_NULL;
    void *pval = nullptr;
    int alg = NID_rsaEncryption;
    if (key->algorithm() == FW_PK_ALG_ECDSA) {
        // Each key with its own curve: a reader that takes the stored curve
        // would otherwise make a P-384 key a P-256 one and fail.
        int curve = curve_of(key);
        if (curve == NID_undef) {
            P12_DEBUG("%s: unsupported public key algorithm", who);
            return -1;
        }
        alg = NID_X9_62_id_ecPublicKey;
        ptype = V_ASN1_OBJECT;
        pval = OBJ_nid2obj(curve);
    } else if (key->algorithm() != FW_PK_ALG_RSA) {
        P12_DEBUG("%s: unsupported public key algorithm", who);
        return -1;
    }
    int len = key->Export(FW_PK_FORMAT_PRIVATE_DER, nullptr, 0);
    if (len <= 0) {
        P12_DEBUG("%s: export failed (1)", who);
        return -1;
    }
    OsslSecretBytes priv(OPENSSL_malloc(static_cast<size_t>(len)), static_cast<size_t>(len));
    if (!priv.data() || key->Export(FW_PK_FORMAT_PRIVATE_DER, priv.data(), len) != len) {
        P12_DEBUG("%s: export failed (2)", who);
        return -1;
    }
    P12KeyInfo info(PKCS8_PRIV_KEY_INFO_new());
    if (!info || PKCS8_pkey_set0(info.get(), OBJ_nid2obj(alg), 0, ptype, pval, priv.data(), len) != 1)
        return -1;
    priv.release(); // the info owns the key's bytes now
    OsslSecretBytes out;
    const bool encoded = out.took(i2d_PKCS8_PRIV_KEY_INFO(info.get(), out.fill()));
    info.reset(); // the key's clear copy goes at once
    if (!encoded)
        return -1;
    der.SetSensitive(1);
    der.Set(out.data(), static_cast<uint32_t>(out.size()));
    return 0;
}
