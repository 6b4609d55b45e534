// Building an OCSP request: one unsigned request for one certificate with a
// fresh nonce.
#include <openssl/err.h>

#include <memory>
#include <vector>

#include "crypto/rand/fwrand.h"
#include "crypto/util/ossl_owner.h"
#include "trust/ocsp/hvOcsp.h"
#include "trust/ocsp/internal/ocsp_internal.h"

namespace {

enum : int { kNonceLen = 16, kSha1Len = 20 };

// A DER tag and length in front of contents of len bytes.
void der_header(std::vector<unsigned char> &out, unsigned char tag, size_t len)
{
    out.push_back(tag);
    if (len < 0x80) {
        out.push_back(static_cast<unsigned char>(len));
        return;
    }
    unsigned char bytes[sizeof(size_t)];
    int n = 0;
    for (size_t v = len; v; v >>= 8)
        bytes[n++] = static_cast<unsigned char>(v);
    out.push_back(static_cast<unsigned char>(0x80 | n));
    while (n)
        out.push_back(bytes[--n]);
}

} // namespace

// The nonce extension: 16 random octets as the extnValue itself, not
// wrapped in a further OCTET STRING.
static int createExtensions(OCSP_REQUEST *req, hvBinBuf &nonce)
{
    unsigned char bytes[kNonceLen];
    if (fwrand_gen(bytes, kNonceLen) != 0) {
        OCSP_FAIL("%s: failed to allocate memory for nonce extension", __func__);
        return -970;
    }
    OsslPtr<ASN1_OCTET_STRING> value(ASN1_OCTET_STRING_new());
    OsslPtr<X509_EXTENSION> ext;
    bool ok = value && ASN1_OCTET_STRING_set(value.get(), bytes, kNonceLen);
    if (ok)
        ext.reset(X509_EXTENSION_create_by_NID(nullptr, NID_id_pkix_OCSP_Nonce, 0, value.get()));
    ok = ok && ext && OCSP_REQUEST_add_ext(req, ext.get(), -1);
    if (!ok) {
        OCSP_FAIL("%s: failed to allocate memory for nonce extension", __func__);
        return -970;
    }
    nonce.Set(bytes, kNonceLen);
    return 0;
}

// The CertID of cert with SHA-1 hashes. It is coded here rather than by the
// TLS library, whose CertID carries NULL parameters in the hash algorithm;
// decoded again, the parameters stay absent when the request is encoded.
static int setCertInfoInRequst(OCSP_REQUEST *req, const fwCert *cert, const fwCert *issuer)
{
    unsigned char name_hash[HV_MD_MAX_SIZE], key_hash[HV_MD_MAX_SIZE];
    int rc = hvOcsp__issuer_name_hash(cert, FW_MD_SHA1, name_hash);
    if (rc < 0)
        return rc;
    if ((rc = hvOcsp__issuer_key_hash(issuer, FW_MD_SHA1, key_hash)) < 0)
        return rc;
    unsigned char *serial_der = nullptr;
    int serial_len = cert->SerialNum() ? i2d_ASN1_INTEGER(cert->SerialNum()->get(), &serial_der) : -1;
    OsslBytes<unsigned char> serial(serial_der);
    if (serial_len <= 0) {
        OCSP_FAIL("%s: failed to allocate memory for fwASN_CertID", __func__);
        return -970;
    }
    static const unsigned char sha1_alg[] = {0x30, 0x07, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a};
    std::vector<unsigned char> der;
    der_header(der, 0x30, sizeof sha1_alg + 2 * (2 + kSha1Len) + static_cast<size_t>(serial_len));
    der.insert(der.end(), sha1_alg, sha1_alg + sizeof sha1_alg);
    for (const unsigned char *hash : {name_hash, key_hash}) {
        der_header(der, 0x04, kSha1Len);
        der.insert(der.end(), hash, hash + kSha1Len);
    }
    der.insert(der.end(), serial.get(), serial.get() + serial_len);

    const unsigned char *p = der.data();
    OsslPtr<OCSP_CERTID> id(d2i_OCSP_CERTID(nullptr, &p, static_cast<long>(der.size())));
    if (!id) {
        OCSP_FAIL("%s: failed to allocate memory for fwASN_CertID", __func__);
        return -970;
    }
    if (!OCSP_request_add0_id(req, id.get())) {
        OCSP_FAIL("%s: failed to allocate memory for fwASN_Request", __func__);
        return -970;
    }
    // The request owns the CertID now.
    id.release();
    return 0;
}

int hvOcsp_createRequest(fwCert *cert, fwCert *issuer, int sign, fwCerts *, hvBinBuf *request,
                         hvBinBuf **nonce)
{
    OCSP_TRACE("%s: Entering", __func__);
    if (nonce)
        *nonce = nullptr;
    if (!request || (cert && !issuer)) {
        OCSP_FAIL("%s: Invalid input", __func__);
        return -1000;
    }
    if (sign)
        OCSP_TRACE("%s: signing requests not implemented yet. continue", __func__);

    // A new request has version v1 and no requestor name.
    OsslPtr<OCSP_REQUEST> req(OCSP_REQUEST_new());
    if (!req) {
        OCSP_FAIL("%s: failed to allocate memory for fwASN_TBSRequest", __func__);
        return -970;
    }
    hvBinBuf sent;
    int rc = createExtensions(req.get(), sent);
    if (rc == 0 && cert)
        rc = setCertInfoInRequst(req.get(), cert, issuer);
    if (rc != 0)
        return rc;

    unsigned char *encoded = nullptr;
    int len = i2d_OCSP_REQUEST(req.get(), &encoded);
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0) {
        ERR_clear_error();
        OCSP_FAIL("%s: failed to encode OCSP request", __func__);
        return -968;
    }
    request->Set(der.get(), static_cast<uint32_t>(len));
    if (nonce)
        *nonce = new hvBinBuf(sent);
    return 0;
}
