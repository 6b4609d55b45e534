// Decoding a certificate into its kept fields, its public key and the
// extension getters.
#include <cstring>
#include <mutex>
#include <vector>

#include "cert/asntext/asn_int.h"
#include "cert/der/fwasn_codec.h"
#include "cert/sign/sign_alg.h"
#include "cert/time/asn_time.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/util/ossl_owner.h"

namespace {

// The key family of an algorithm identifier; read_fields refuses any certificate whose key is
// KEY_OTHER.
enum KeyKind { KEY_OTHER, KEY_RSA, KEY_ECDSA };

KeyKind key_kind(const ASN1_OBJECT *oid)
{
    switch (OBJ_obj2nid(oid)) {
    // RSA signature oids count as RSA too, so isSupportedSignatureAlgorithm can pass a signature
    // algorithm as well as a key oid.
    case NID_rsaEncryption:
    case NID_md5WithRSAEncryption:
    case NID_sha1WithRSAEncryption:
    case NID_sha256WithRSAEncryption:
    case NID_sha384WithRSAEncryption:
    case NID_sha512WithRSAEncryption:
    case NID_sha1WithRSA: // the OIW identifier
        return KEY_RSA;
    case NID_X9_62_id_ecPublicKey:
        return KEY_ECDSA;
    default:
        return KEY_OTHER;
    }
}

// The raw subjectPublicKeyInfo of a decoded certificate: the algorithm,
// the key octets and the curve of an EC key.
struct KeyInfo {
    KeyKind kind = KEY_OTHER;
    const ASN1_OBJECT *oid = nullptr;
    // Points into the X509 the info was read from, and is usable only while that X509 lives.
    const unsigned char *bytes = nullptr;
    int len = 0;
    // The curve NID; it stays 0 unless kind is KEY_ECDSA and the parameters name a supported
    // curve.
    int nid = 0;
};

} // namespace

int fwx509__curve_of(const X509_ALGOR *algor)
{
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, algor);
    // Absent parameters give 0, so an EC key without a named curve is later refused.
    if (ptype == V_ASN1_UNDEF)
        return 0;
    // The parameters are rebuilt into an ASN1_TYPE and encoded as DER, so ECDSA_parameters_to_NID
    // can check the raw identifier bytes.
    OsslPtr<ASN1_TYPE> params(ASN1_TYPE_new());
    unsigned char *encoded = nullptr;
    int len =
        params && ASN1_TYPE_set1(params.get(), ptype, pval) ? i2d_ASN1_TYPE(params.get(), &encoded) : -1;
    // The encoded bytes are owned here and freed on return.
    OsslBytes<unsigned char> der(encoded);
    return len > 0 ? ECDSA_parameters_to_NID(der.get(), len) : 0;
}

namespace {

KeyInfo key_info(X509 *x)
{
    KeyInfo info;
    X509_ALGOR *algor = nullptr;
    ASN1_OBJECT *oid = nullptr;
    X509_PUBKEY *pub = X509_get_X509_PUBKEY(x);
    // On failure, the info keeps KEY_OTHER and null bytes, which read_fields reports as an
    // unsupported key.
    if (!pub || !X509_PUBKEY_get0_param(&oid, &info.bytes, &info.len, &algor, pub))
        return info;
    info.oid = oid;
    info.kind = key_kind(oid);
    if (info.kind == KEY_ECDSA)
        info.nid = fwx509__curve_of(algor);
    return info;
}

} // namespace

fwCert_imp::~fwCert_imp()
{
    // The key is filled once, by whichever thread asks first, and published
    // through an atomic, which no owner type can stand in for: its
    // reference is dropped here.
    fwFreePubKey(pub_key.load(std::memory_order_relaxed));
    // The serial and names were allocated by read_fields; any that were never set are null.
    delete serial;
    delete issuer;
    delete subject;
}

bool isSupportedSignatureAlgorithm(const fwAsnOid &oid)
{
    // Only RSA and EC identifiers count; an empty oid counts as unsupported.
    return oid.get() && key_kind(oid.get()) != KEY_OTHER;
}

int ECDSA_parameters_to_NID(const unsigned char *params, int len)
{
    X509_DEBUG("oid=%p", static_cast<const void *>(params));
    // Only a short-form OBJECT IDENTIFIER is accepted: the object tag, then a single length octet
    // below 0x80 that equals the remaining bytes. For example, a length octet of 8 passes only
    // when len is 10.
    if (!params || len < 2 || params[0] != V_ASN1_OBJECT || params[1] >= 0x80 || params[1] != len - 2) {
        X509_DEBUG("ECDSA_parameters_to_NID: the parameters are no named curve");
        return 0;
    }
    const unsigned char *p = params;
    OsslPtr<ASN1_OBJECT> oid(d2i_ASN1_OBJECT(nullptr, &p, len));
    int nid = oid ? OBJ_obj2nid(oid.get()) : NID_undef;
    // Only P-256, P-384 and P-521 are returned; any other curve, or an oid that did not decode,
    // gives 0.
    if (nid != NID_X9_62_prime256v1 && nid != NID_secp384r1 && nid != NID_secp521r1) {
        X509_DEBUG("ECDSA_parameters_to_NID: unsupported curve %d", nid);
        return 0;
    }
    X509_DEBUG("curve=%d name=%s", nid, hvECDSA_curve_comment(nid));
    return nid;
}

fwCert::fwCert(const unsigned char *buffer, unsigned length) : fwSigned(new fwCert_imp)
{
    // A buffer that SetBuf refuses leaves the fields undecoded.
    if (SetBuf(buffer, length) == 0)
        decode();
}

fwCert::fwCert(X509 *decoded) : fwSigned(new fwCert_imp)
{
    // The certificate is re-encoded so the object keeps its DER like one built from bytes;
    // read_fields then reads the given X509 directly instead of decoding again.
    unsigned char *encoded = nullptr;
    int len = decoded ? i2d_X509(decoded, &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    if (SetBuf(der.get(), len > 0 ? static_cast<unsigned>(len) : 0) == 0)
        read_fields(decoded);
}

void fwCert::decode()
{
    fwx509__Certificate value;
    if (DecodeBuf(value) == 0)
        read_fields(value.get());
}

void fwCert::read_fields(X509 *x)
{
    fwCert_imp *self = imp();
    long version = X509_get_version(x);
    // X509 versions count from 0 while the kept version counts from 1, so a v3 certificate reports
    // 2 and keeps 3.
    self->version = static_cast<int>(version) + 1;
    self->serial = new fwAsnInt(X509_get0_serialNumber(x));
    const unsigned char *der = nullptr;
    size_t len = 0;
    // A name whose DER cannot be obtained leaves its field null.
    if (X509_NAME_get0_der(X509_get_issuer_name(x), &der, &len))
        self->issuer = new fwDN(der, static_cast<int>(len));
    if (X509_NAME_get0_der(X509_get_subject_name(x), &der, &len))
        self->subject = new fwDN(der, static_cast<int>(len));

    const ASN1_TIME *before = X509_get0_notBefore(x), *after = X509_get0_notAfter(x);
    // A missing time stops reading here, before the key and extensions are checked.
    if (!before || !after) {
        SetError("No validity period");
        return;
    }
    self->not_before = fwASN_Time2time(before);
    self->not_after = fwASN_Time2time(after);

    KeyInfo key = key_info(x);
    // The RSA key octets are checked while reading, but the key object itself is only built later
    // by PubKey.
    if (key.kind == KEY_RSA && !hvRSA_is_ok(key.bytes, key.len, 0)) {
        SetError("Error decoding key");
        return;
    }
    // An EC key whose curve was not found fails here as well.
    if (key.kind == KEY_ECDSA && (key.nid == 0 || !hvECDSA_is_ok(key.bytes, key.len, 0, key.nid))) {
        SetError("Error decoding ECDSA key");
        return;
    }
    if (key.kind == KEY_OTHER) {
        int nid = OBJ_obj2nid(key.oid);
        SetError(nid == NID_dsa || nid == NID_dsaWithSHA1 ? "DSA key not supported" : "Not RSA key");
        return;
    }

    // A non-null result is an extension that the parser table did not handle; it is recorded
    // rather than treated as a decoding error.
    const ASN1_OBJECT *unhandled = self->extensions.Parse(X509_get0_extensions(x), Get_ExtParserTable());
    if (unhandled) {
        fwAsnOid oid(unhandled);
        SetUnhandledExt(&oid);
    }

    const X509_ALGOR *sig_alg = nullptr;
    // The outer signature algorithm, not the one inside the TBSCertificate, sets the kept
    // algorithm and digest.
    X509_get0_signature(nullptr, &sig_alg, x);
    const ASN1_OBJECT *sig_oid = nullptr;
    X509_ALGOR_get0(&sig_oid, nullptr, nullptr, sig_alg);
    fwAsnOid oid(sig_oid);
    self->sign_alg = AlgType_By_SignOID(oid);
    self->sign_md = MdType_By_SignOID(oid);
}

int fwCert::SerialNum(int &out) const
{
    // Lengths count content octets: 0x80000000 takes five with its sign
    // octet, and so does not fit.
    return fwAsnInt_Get32(imp()->serial, out);
}

fwPubKey *fwCert::PubKey()
{
    fwCert_imp *self = imp();
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // key it points to.
    if (fwPubKey *made = self->pub_key.load(std::memory_order_acquire))
        return made;
    // Threads that share a certificate fill its key once: the second waits
    // for the first instead of making a key of its own that one store would
    // then lose. Only a first call takes the lock.
    static std::mutex fill_lock;
    std::lock_guard<std::mutex> guard(fill_lock);
    // Checked again under the lock, because another thread may have filled the key while this one
    // waited.
    if (fwPubKey *made = self->pub_key.load(std::memory_order_relaxed))
        return made;
    // The key is read from the kept DER, so the certificate is decoded once more here.
    fwx509__Certificate value;
    if (!self->der || fwASN_DecodeBuf(value, reinterpret_cast<const char *>(self->der),
                                      static_cast<int>(self->der_len)) != 0)
        return nullptr;
    KeyInfo info = key_info(value.get());
    fwPKobjPtr<fwPubKey> key;
    if (info.kind == KEY_RSA)
        key.reset(fwImportRSAKey(FW_PK_FORMAT_PUBLIC_DER, info.bytes, info.len));
    else if (info.kind == KEY_ECDSA && info.nid != 0)
        key.reset(fwImportECDSAKey(FW_PK_FORMAT_PUBLIC_DER, info.bytes, info.len, info.nid));
    // Any other key family, or an EC key without a curve, leaves key empty and ends here; nothing
    // is stored, so a later call tries again.
    if (!key || !key->OK()) {
        SetError("Error decoding key");
        return nullptr;
    }
    // The certificate's implementation holds the key now, and drops it when
    // it goes.
    fwPubKey *made = key.release();
    self->pub_key.store(made, std::memory_order_release);
    return made;
}

namespace {

template <class T> T *typed_ext(const fwCert &cert, int nid)
{
    // The NID's oid is wrapped to look up the extension, and dynamic_cast gives null when the
    // extension with that oid has another class.
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    fwAsnOid oid(obj);
    return dynamic_cast<T *>(cert.GetExt(&oid));
}

} // namespace

fwAuthorityInfoAccess *fwCert::AuthInfoAccess() const
{
    return typed_ext<fwAuthorityInfoAccess>(*this, NID_info_access);
}
fwExtKeyID *fwCert::AuthorityKeyId() const
{
    return typed_ext<fwExtKeyID>(*this, NID_authority_key_identifier);
}
fwExtKeyID *fwCert::SubjectKeyId() const
{
    return typed_ext<fwExtKeyID>(*this, NID_subject_key_identifier);
}
fwExtKeyUsage *fwCert::ExtKeyUsage() const
{
    return typed_ext<fwExtKeyUsage>(*this, NID_ext_key_usage);
}
fwKeyUsage *fwCert::KeyUsage() const
{
    return typed_ext<fwKeyUsage>(*this, NID_key_usage);
}
fwBasicConstraint *fwCert::GetBasicConstraint() const
{
    return typed_ext<fwBasicConstraint>(*this, NID_basic_constraints);
}
const fwGeneralNames *fwCert::DistPoints() const
{
    const fwExtGN *gn = typed_ext<fwExtGN>(*this, NID_crl_distribution_points);
    return gn ? gn->Names() : nullptr;
}
const fwGeneralNames *fwCert::AltNames() const
{
    const fwExtGN *gn = typed_ext<fwExtGN>(*this, NID_subject_alt_name);
    return gn ? gn->Names() : nullptr;
}

int fwCert::HasKeyUsage(fwKeyUsageType bit) const
{
    const fwKeyUsage *usage = KeyUsage();
    // With no KeyUsage extension every usage counts as allowed, so the answer is 1.
    return usage ? usage->HasUsage(bit) : 1;
}

bool fwCert::operator==(const fwCert &other) const
{
    // Certificates are equal when their DER bytes are; two empty buffers are equal without calling
    // memcmp.
    return BufLen() == other.BufLen() && (BufLen() == 0 || memcmp(GetBuf(), other.GetBuf(), BufLen()) == 0);
}

fwCert *fwCert_Decode(const char *buffer, int length)
{
    // Null, empty or negative-length input gives null without building a certificate.
    if (!buffer || length <= 0)
        return nullptr;
    fwPKobjPtr<fwCert> cert(
        new fwCert(reinterpret_cast<const unsigned char *>(buffer), static_cast<unsigned>(length)));
    // A certificate that failed to decode is released by the owner pointer; only a good one is
    // handed back, with its reference.
    return cert->OK() ? cert.release() : nullptr;
}

void fwCert_Save(fwCert *cert)
{
    fwSaveSigned(cert);
}

// The certificates' named release: releasing is its job, so it drops the
// reference by hand.
void fwCert_Free(fwCert *cert)
{
    fwFreeSigned(cert);
}

const fwDN *fwCert_GetSubject(const fwCert *cert)
{
    return cert ? cert->Subject() : nullptr;
}
