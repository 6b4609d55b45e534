// The DER DigestInfo of a digest, and the digests' object identifiers.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"
#include "crypto/util/ossl_owner.h"

namespace {
// Pairs each supported digest type with its NID; a type not listed has no OID here.
struct digest_oid {
    fw_md_type md;
    int nid;
};
// Searched in this order; MD4 and the unassigned types have no entry.
const digest_oid digest_oids[] = {
    {FW_MD_MD5, NID_md5},       {FW_MD_SHA1, NID_sha1},     {FW_MD_SHA256, NID_sha256},
    {FW_MD_SHA384, NID_sha384}, {FW_MD_SHA512, NID_sha512}, {FW_MD_SHA512_256, NID_sha512_256},
};
} // namespace

// Returns the library's object for md's NID, or null for an unlisted type; hvPKCS1DigestInfo takes
// an OBJ_dup copy before giving it to the DigestInfo.
const ASN1_OBJECT *HashOID_By_MD(fw_md_type md)
{
    for (const digest_oid &entry : digest_oids)
        if (entry.md == md)
            return OBJ_nid2obj(entry.nid);
    return nullptr;
}

// Reverse lookup by OBJ_cmp; a null or unlisted OID gives 3.
int MdType_By_MdOID(const ASN1_OBJECT *oid)
{
    if (oid)
        for (const digest_oid &entry : digest_oids)
            if (OBJ_cmp(oid, OBJ_nid2obj(entry.nid)) == 0)
                return entry.md;
    return 3;
}

int hvPKCS1DigestInfo(const unsigned char *digest, int len, fw_md_type md, hvBinBuf &out)
{
    const ASN1_OBJECT *oid = HashOID_By_MD(md);
    if (!digest || len < 1 || !oid) {
        PKCS1_DEBUG("hvxPKCS1DigestInfo: unrecognized algorithm (%d)", md);
        return -1;
    }
    // X509_SIG is the ASN.1 shape of DigestInfo: an AlgorithmIdentifier, here with NULL
    // parameters, then the digest as an OCTET STRING.
    OsslPtr<X509_SIG> info(X509_SIG_new());
    if (!info)
        return -1;
    X509_ALGOR *algorithm = nullptr;
    ASN1_OCTET_STRING *octets = nullptr;
    X509_SIG_getm(info.get(), &algorithm, &octets);
    if (X509_ALGOR_set0(algorithm, OBJ_dup(oid), V_ASN1_NULL, nullptr) != 1 ||
        ASN1_OCTET_STRING_set(octets, digest, len) != 1)
        return -1;
    unsigned char *der = nullptr;
    // With der null, i2d allocates the encoding; owned takes it at once so every return below
    // releases it.
    int der_len = i2d_X509_SIG(info.get(), &der);
    OsslBytes<unsigned char> owned(der);
    if (der_len < 0)
        return -1;
    out.Set(der, static_cast<uint32_t>(der_len));
    return der_len;
}
