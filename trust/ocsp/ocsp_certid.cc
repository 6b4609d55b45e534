// The hashes a CertID holds and the matching of a SingleResponse's CertID
// to a certificate.
#include <openssl/objects.h>

#include <cstring>

#include "trust/ocsp/internal/ocsp_internal.h"

OsslPtr<X509> hvOcsp__x509(const fwCert *cert)
{
    // Null is returned for a null certificate or one without DER, as well as for DER that does not
    // decode.
    if (!cert || !cert->GetBuf())
        return nullptr;
    const unsigned char *p = cert->GetBuf();
    return OsslPtr<X509>(d2i_X509(nullptr, &p, static_cast<long>(cert->BufLen())));
}

int hvOcsp__issuer_name_hash(const fwCert *cert, int md, unsigned char *out)
{
    const unsigned char *der = nullptr;
    int len = 0;
    // Only the DER of the issuer DN is hashed, and a certificate without an issuer DN fails here.
    if (!cert->Issuer() || cert->Issuer()->DerEncode(&der, &len) != 0) {
        OCSP_FAIL("%s: failed to encode the issuer's DN", __func__);
        return -968;
    }
    // out must hold HV_MD_MAX_SIZE bytes. n is the digest length, for example 32 for SHA-256.
    int n = hv_md_hashbuf(der, static_cast<unsigned>(len), out, HV_MD_MAX_SIZE, md);
    if (n < 0) {
        OCSP_FAIL("%s: failed to calc hash of the issuer's DN", __func__);
        return -1000;
    }
    return n;
}

int hvOcsp__key_hash(const X509 *cert, int md, unsigned char *out)
{
    // The BIT STRING's contents without its unused-bits octet: a key's bit
    // length is always rounded up to whole bytes here.
    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(cert);
    int n = key ? hv_md_hashbuf(ASN1_STRING_get0_data(key), static_cast<unsigned>(ASN1_STRING_length(key)),
                                out, HV_MD_MAX_SIZE, md)
                : -1;
    if (n < 0) {
        OCSP_FAIL("%s: failed to hash the certificate's pub key", __func__);
        return -1000;
    }
    return n;
}

int hvOcsp__issuer_key_hash(const fwCert *issuer, int md, unsigned char *out)
{
    OsslPtr<X509> x = hvOcsp__x509(issuer);
    if (!x) {
        OCSP_FAIL("%s: failed to decode the certificate's pub key", __func__);
        return -968;
    }
    return hvOcsp__key_hash(x.get(), md, out);
}

// The digest a CertID names; SHA-1 for any other, which then matches only a
// CertID that in fact holds SHA-1 hashes.
static int certid_digest(const ASN1_OBJECT *alg)
{
    switch (OBJ_obj2nid(alg)) {
    case NID_sha1:
        return FW_MD_SHA1;
    case NID_sha256:
        return FW_MD_SHA256;
    case NID_sha384:
        return FW_MD_SHA384;
    case NID_sha512:
        return FW_MD_SHA512;
    default:
        OCSP_TRACE("%s: unsupported algorithm. Will try using sha1", __func__);
        return FW_MD_SHA1;
    }
}

static bool same_octets(const ASN1_OCTET_STRING *octets, const unsigned char *bytes, int len)
{
    // Null octets never match. The lengths are compared first, so memcmp reads no more than both
    // buffers hold.
    return octets && ASN1_STRING_length(octets) == len &&
           memcmp(ASN1_STRING_get0_data(octets), bytes, static_cast<size_t>(len)) == 0;
}

// Whether the CertID names cert, issued by issuer.
static bool isCertIdOf(const OCSP_CERTID *id, const fwCert *cert, const fwCert *issuer)
{
    ASN1_OCTET_STRING *name_hash = nullptr, *key_hash = nullptr;
    ASN1_OBJECT *alg = nullptr;
    ASN1_INTEGER *serial = nullptr;
    // A CertID whose fields cannot be read matches nothing.
    if (!OCSP_id_get0_info(&name_hash, &alg, &key_hash, &serial, const_cast<OCSP_CERTID *>(id)))
        return false;
    // The serial is checked first, and a certificate without a serial never matches.
    if (!cert->SerialNum() || ASN1_INTEGER_cmp(serial, cert->SerialNum()->get()) != 0) {
        OCSP_TRACE("%s: serial number on the cert is different than the on on the cert ID", __func__);
        return false;
    }
    // Both hashes are recomputed with the CertID's own algorithm. For example, a SHA-256 CertID is
    // compared as 32 bytes against 32-byte octets.
    int md = certid_digest(alg);
    unsigned char digest[HV_MD_MAX_SIZE];
    int n = hvOcsp__issuer_name_hash(cert, md, digest);
    if (n < 0 || !same_octets(name_hash, digest, n)) {
        OCSP_TRACE("%s: hash of issuer's name on cert ID and the one on cert does not match", __func__);
        return false;
    }
    // The key hash comes from issuer, not from cert, so a CertID with the same serial and issuer
    // name but another issuer key does not match.
    n = hvOcsp__issuer_key_hash(issuer, md, digest);
    if (n < 0 || !same_octets(key_hash, digest, n)) {
        OCSP_TRACE("%s: hash of issuer's key on cert ID and the one on cert does not match", __func__);
        return false;
    }
    return true;
}

OCSP_SINGLERESP *hvOcsp__response_for(OCSP_BASICRESP *basic, const fwCert *cert, const fwCert *issuer)
{
    // Without both certificates no SingleResponse can match.
    if (!cert || !issuer)
        return nullptr;
    int count = OCSP_resp_count(basic);
    // The first match wins, and any later SingleResponse for the same certificate is ignored.
    for (int i = 0; i < count; ++i) {
        OCSP_SINGLERESP *single = OCSP_resp_get0(basic, i);
        if (isCertIdOf(OCSP_SINGLERESP_get0_id(single), cert, issuer)) {
            OCSP_TRACE("%s: found match", __func__);
            return single;
        }
    }
    return nullptr;
}
