// The responder of an OCSP reply: which of its certificates is the
// responder's and whether it may answer for the issuer, and the reply's
// signature by it.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

#include "cert/sign/sign_alg.h"
#include "trust/ocsp/internal/ocsp_internal.h"

namespace {

// The responderID: the SHA-1 of the responder's key, or its name.
struct ResponderId {
    // Borrowed from the reply by OCSP_resp_get0_id, so it is valid only while basic lives; name is
    // a decoded copy instead.
    const ASN1_OCTET_STRING *key_hash = nullptr;
    std::unique_ptr<fwDN> name;
};

// Converts by a DER round trip, giving null when encoding fails or the fwCert rejects the bytes;
// the error queue is cleared so no stale entry outlives the failure.
fwPKobjPtr<fwCert> cert_of(X509 *x)
{
    unsigned char *encoded = nullptr;
    int len = i2d_X509(x, &encoded);
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    fwPKobjPtr<fwCert> cert(new fwCert(der.get(), static_cast<unsigned>(len)));
    return cert->OK() ? std::move(cert) : nullptr;
}

} // namespace

// A key-hash ID takes precedence: with SHA-1 the digest must be n = 20 bytes and the reply's
// octets exactly 20 and equal. By name, a name that failed to decode or a certificate without
// subject never matches.
static bool isIdentityOf(X509 *x, const fwCert &cert, const ResponderId &id)
{
    if (id.key_hash) {
        OCSP_TRACE("%s: the ID of the responder is by key", __func__);
        unsigned char digest[HV_MD_MAX_SIZE];
        int n = hvOcsp__key_hash(x, FW_MD_SHA1, digest);
        return n > 0 && ASN1_STRING_length(id.key_hash) == n &&
               memcmp(ASN1_STRING_get0_data(id.key_hash), digest, static_cast<size_t>(n)) == 0;
    }
    OCSP_TRACE("%s: the ID of the responder is by name", __func__);
    return id.name && cert.Subject() && *cert.Subject() == *id.name;
}

static bool hasOCSPSigningExt(X509 *x, const fwCert &cert)
{
    // X509_get_ext_d2i leaves critical negative when the extension is absent or repeated, so the
    // trace below fires only for one present but undecodable.
    int critical = -1;
    OsslPtr<EXTENDED_KEY_USAGE> usage(
        static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(x, NID_ext_key_usage, &critical, nullptr)));
    if (!usage) {
        if (critical >= 0)
            OCSP_TRACE("%s: failed to decode extension - skipping", __func__);
        ERR_clear_error();
        return false;
    }
    bool found = false;
    // Stops at the first id-kp-OCSPSigning purpose; other purposes alongside it do not matter.
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()) && !found; ++i)
        found = OBJ_obj2nid(sk_ASN1_OBJECT_value(usage.get(), i)) == NID_OCSP_sign;
    if (found)
        OCSP_TRACE("%s: Cert %p has the ocsp extendedKeyUsage extension", __func__,
                   static_cast<const void *>(&cert));
    return found;
}

// Whether the certificate, which has the responder's identity, may answer
// for the issuer's certificates; self_signed tells a self-issued one.
static bool authorised(X509 *x, const fwCert &cert, const fwCert &issuer, const ResponderId &id,
                       bool *self_signed)
{
    // Checked in order: a delegated responder with OCSP signing issued by the issuer's subject,
    // the issuer itself, then a certificate issued under the responder's own name.
    if (hasOCSPSigningExt(x, cert)) {
        if (cert.Issuer() && issuer.Subject() && *cert.Issuer() == *issuer.Subject()) {
            OCSP_TRACE("%s: Cert was issued by the correct ca", __func__);
            *self_signed = false;
            return true;
        }
        OCSP_TRACE("%s: Cert was not issued by an authorized ca", __func__);
    }
    OCSP_TRACE("%s: extendedKeyUsage was not found or cert is not from same CA", __func__);
    if (cert == issuer) {
        OCSP_TRACE("%s: the certificate was issued by the ca that issued the inquired cert", __func__);
        *self_signed = false;
        return true;
    }
    // id.name is set only for a by-name ID, so a responder identified by key hash never takes this
    // self-signed branch; self_signed true makes hvOcsp__validate_responder require it among the
    // root's OCSP servers.
    if (id.name && cert.Issuer() && *cert.Issuer() == *id.name) {
        OCSP_TRACE("%s: the certificate is self signed", __func__);
        *self_signed = true;
        return true;
    }
    OCSP_TRACE("%s: unknown certificate", __func__);
    return false;
}

// The first certificate of the reply that both carries the responder ID and is authorised becomes
// responder, so the certificates' order decides among several; self_signed is written only then.
// Returns -1000 without certificates, -973 without an ID, -972 when none qualifies.
int hvOcsp__responder_cert(OCSP_BASICRESP *basic, const fwCert *issuer, fwPKobjPtr<fwCert> &responder,
                           bool *self_signed)
{
    const STACK_OF(X509) *certs = OCSP_resp_get0_certs(basic);
    if (!certs || sk_X509_num(certs) == 0) {
        OCSP_FAIL("%s: The response has no certs to validate the server's identity", __func__);
        return -1000;
    }
    ResponderId id;
    const X509_NAME *name = nullptr;
    if (!OCSP_resp_get0_id(basic, &id.key_hash, &name) || (!id.key_hash && !name)) {
        OCSP_FAIL("%s: The response is missing critical information. no responder id", __func__);
        return -973;
    }
    // A name that fails to encode leaves id.name null, which makes the by-name match fail rather
    // than returning an error.
    if (name) {
        unsigned char *encoded = nullptr;
        int len = i2d_X509_NAME(name, &encoded);
        OsslBytes<unsigned char> der(encoded);
        if (len > 0)
            id.name = std::make_unique<fwDN>(der.get(), len);
        ERR_clear_error();
    }
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509 *x = sk_X509_value(certs, i);
        fwPKobjPtr<fwCert> cert = cert_of(x);
        if (cert && isIdentityOf(x, *cert, id) && authorised(x, *cert, *issuer, id, self_signed)) {
            responder = std::move(cert);
            return 0;
        }
    }
    OCSP_FAIL("%s: Cannot verify the responder's identity. missing information or responder not authorized",
              __func__);
    return -972;
}

// The digest of a signature algorithm the reply may use; MD4 and MD5 are
// refused, since a forged reply under them is within reach.
static const EVP_MD *signature_digest(int md)
{
    // Any other digest gives null, which the caller reports as unsupported with -966.
    switch (md) {
    case FW_MD_SHA1:
        return EVP_sha1();
    case FW_MD_SHA256:
        return EVP_sha256();
    case FW_MD_SHA384:
        return EVP_sha384();
    case FW_MD_SHA512:
        return EVP_sha512();
    case FW_MD_SHA512_256:
        return EVP_sha512_256();
    default:
        return nullptr;
    }
}

// Verifies the reply's signature with the responder's public key over the DER of ResponseData, the
// digest taken from the signature algorithm's OID. -966 for no key or an unsupported digest, -968
// when encoding fails, -993 for a bad signature.
int hvOcsp__verify_signature(OCSP_BASICRESP *basic, const fwCert *responder)
{
    OsslPtr<X509> x = hvOcsp__x509(responder);
    EVP_PKEY *key = x ? X509_get0_pubkey(x.get()) : nullptr;
    if (!key) {
        ERR_clear_error();
        OCSP_FAIL("%s: Responder certificate invalid. no pub key", __func__);
        return -966;
    }
    const ASN1_OBJECT *alg = nullptr;
    // Only the OID is read; the algorithm parameters are ignored.
    X509_ALGOR_get0(&alg, nullptr, nullptr, OCSP_resp_get0_tbs_sigalg(basic));
    const EVP_MD *md = alg ? signature_digest(MdType_By_SignOID(fwAsnOid(alg))) : nullptr;
    if (!md) {
        OCSP_FAIL("%s: unsupported algorithm", __func__);
        return -966;
    }
    unsigned char *encoded = nullptr;
    int tbs_len = i2d_OCSP_RESPDATA(OCSP_resp_get0_respdata(basic), &encoded);
    OsslBytes<unsigned char> tbs(encoded);
    if (tbs_len <= 0) {
        ERR_clear_error();
        OCSP_FAIL("%s: failed to encode the response data", __func__);
        return -968;
    }
    const ASN1_OCTET_STRING *sig = OCSP_resp_get0_signature(basic);
    OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    // A missing context or signature counts as a failed verification, not as a separate error.
    bool good =
        ctx && sig && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
        EVP_DigestVerify(ctx.get(), ASN1_STRING_get0_data(sig), static_cast<size_t>(ASN1_STRING_length(sig)),
                         tbs.get(), static_cast<size_t>(tbs_len)) == 1;
    // Cleared on both outcomes, so a failed verification leaves no entries in the error queue for
    // later calls.
    ERR_clear_error();
    if (!good) {
        OCSP_FAIL("%s: failed to verify the response signature", __func__);
        return -993;
    }
    return 0;
}
