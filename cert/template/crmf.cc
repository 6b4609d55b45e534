// A template from and to the CertTemplate of a CRMF request.
#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_algid.h"
#include "cert/dn/internal/dn_internal.h"
#include "cert/sign/pubkey_info.h"
#include "cert/template/fwCertTemplate.h"
#include "cert/time/asn_time.h"
#include "cert/x509/internal/x509_internal.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/rsa/hvSRSA.h"

#define TMPL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Templates of the DER forms; their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWCRMF_VALIDITY) = {
    ASN1_EXP_OPT(FWCRMF_VALIDITY, notBefore, ASN1_TIME, 0),
    ASN1_EXP_OPT(FWCRMF_VALIDITY, notAfter, ASN1_TIME, 1),
} ASN1_SEQUENCE_END(FWCRMF_VALIDITY)

ASN1_SEQUENCE(FWCRMF_CERTTEMPLATE) = {
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, version, ASN1_INTEGER, 0),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, serialNumber, ASN1_INTEGER, 1),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, signingAlg, X509_ALGOR, 2),
    ASN1_EXP_OPT(FWCRMF_CERTTEMPLATE, issuer, FWASN_NAME, 3),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, validity, FWCRMF_VALIDITY, 4),
    ASN1_EXP_OPT(FWCRMF_CERTTEMPLATE, subject, FWASN_NAME, 5),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, publicKey, X509_PUBKEY, 6),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, issuerUID, ASN1_BIT_STRING, 7),
    ASN1_IMP_OPT(FWCRMF_CERTTEMPLATE, subjectUID, ASN1_BIT_STRING, 8),
    ASN1_IMP_SEQUENCE_OF_OPT(FWCRMF_CERTTEMPLATE, extensions, X509_EXTENSION, 9),
} ASN1_SEQUENCE_END(FWCRMF_CERTTEMPLATE)
// clang-format on

namespace {

// Prefixes for the debug and error lines of Set and Prepare_fwASN_CertTemplate, passed through %s.
const char kSet[] = "fwCertTemplate_imp::Set";
const char kPrepare[] = "fwCertTemplate_imp::Prepare_fwASN_CertTemplate";

// The key of a SubjectPublicKeyInfo by its algorithm: RSA for the RSA
// identifiers, EC on the named curve for id-ecPublicKey; null otherwise or
// when the bits are no such key.
fwPKobjPtr<fwPubKey> key_of(X509_PUBKEY *pub)
{
    ASN1_OBJECT *oid = nullptr;
    const unsigned char *bytes = nullptr;
    int len = 0;
    X509_ALGOR *algor = nullptr;
    // The outputs point into pub and are not owned; a pub whose parameters cannot be read gives no
    // key.
    if (!X509_PUBKEY_get0_param(&oid, &bytes, &len, &algor, pub))
        return nullptr;
    fwAsnOid alg(oid);
    fwPKobjPtr<fwPubKey> key;
    if (OBJ_obj2nid(oid) == NID_X9_62_id_ecPublicKey) {
        // A curve number of 0 from the parameters means no usable curve, and no import is tried.
        int nid = fwx509__curve_of(algor);
        key.reset(nid ? fwImportECDSAKey(FW_PK_FORMAT_PUBLIC_DER, bytes, len, nid) : nullptr);
    } else if (isSupportedSignatureAlgorithm(alg)) {
        key.reset(fwImportRSAKey(FW_PK_FORMAT_PUBLIC_DER, bytes, len));
    }
    // An import that returns an object whose OK is false is treated like a failed import.
    if (!key || !key->OK())
        return nullptr;
    return key;
}

ASN1_TIME *time_or_null(long when)
{
    // A negative time stands for an unset bound and gives null, so the optional field stays
    // absent.
    return when >= 0 ? fwASN_Time_from_time(when) : nullptr;
}

} // namespace

int fwCertTemplate::Set(const fwASN_CertTemplate &crmf)
{
    // Clearing first keeps no value of an earlier template when this one leaves a field out; a
    // null template still clears.
    Clear();
    const FWCRMF_CERTTEMPLATE *t = crmf.get();
    if (!t)
        return -1;
    // Versions are small numbers; anything else is left unset.
    long version = t->version ? ASN1_INTEGER_get(t->version) : -1;
    if (version >= 0 && version < 1000)
        imp_->version = static_cast<int>(version) + 1;
    if (t->serialNumber) {
        fwAsnInt serial(t->serialNumber);
        SetSerialNum(&serial);
    }
    if (t->subject)
        SetSubject(fwDN(t->subject));
    if (t->publicKey) {
        fwPKobjPtr<fwPubKey> key = key_of(t->publicKey);
        // Remembers that a key was present but unreadable; SetKey then gets null.
        imp_->key_unreadable = key == nullptr;
        if (!key)
            TMPL_DEBUG("%s: the requested key could not be read.", kSet);
        SetKey(key.get());
    }
    if (t->validity) {
        // Each absent bound becomes -1, the unset value that time_or_null maps back to an absent
        // field.
        imp_->not_before = t->validity->notBefore ? fwASN_Time2time(t->validity->notBefore) : -1;
        imp_->not_after = t->validity->notAfter ? fwASN_Time2time(t->validity->notAfter) : -1;
    }
    // A nonzero result from Parse fails the call, but the fields set above stay in the template.
    if (imp_->extensions.Parse(t->extensions, Get_ExtParserTable())) {
        TD_ERROR_LINE(0, "%s: Not all extensions were parsed.", kSet);
        return -1;
    }
    return 0;
}

int fwCertTemplate::Prepare_fwASN_CertTemplate(fwASN_CertTemplate &crmf, const fwAsnOid *signature) const
{
    // Every field starts absent; what is set here goes with the template.
    crmf.Replace(reinterpret_cast<FWCRMF_CERTTEMPLATE *>(ASN1_item_new(ASN1_ITEM_rptr(FWCRMF_CERTTEMPLATE))));
    FWCRMF_CERTTEMPLATE *t = crmf.get();
    if (!t)
        return -1;
    // Encodes version - 1, so a stored 3 gives INTEGER 2; 0 or less leaves the field absent.
    if (imp_->version > 0 &&
        (!(t->version = ASN1_INTEGER_new()) || !ASN1_INTEGER_set(t->version, imp_->version - 1)))
        return -1;
    if (imp_->serial && !(t->serialNumber = ASN1_INTEGER_dup(imp_->serial->get())))
        return -1;
    // The signing algorithm goes in only when the caller names one, with null passed for its
    // parameters.
    if (signature && !(t->signingAlg = fw_New_AlgID(*signature, nullptr)))
        return -1;
    if (imp_->issuer && !(t->issuer = fwdn__name_copy(imp_->issuer).release()))
        return -1;
    // The validity goes in when either bound is set; a bound of -1 inside it stays absent, so
    // not_before 0 with not_after -1 gives notBefore only.
    if (imp_->not_before >= 0 || imp_->not_after >= 0) {
        t->validity = reinterpret_cast<FWCRMF_VALIDITY *>(ASN1_item_new(ASN1_ITEM_rptr(FWCRMF_VALIDITY)));
        if (!t->validity) {
            TMPL_DEBUG("%s: cannot allocate memory (validity).", kPrepare);
            return -1;
        }
        t->validity->notBefore = time_or_null(imp_->not_before);
        t->validity->notAfter = time_or_null(imp_->not_after);
    }
    // A subject with no names is left out rather than written as an empty Name.
    if (imp_->subject && imp_->subject->Count() > 0 &&
        !(t->subject = fwdn__name_copy(imp_->subject).release())) {
        TMPL_DEBUG("%s: cannot allocate memory (subject).", kPrepare);
        return -1;
    }
    // A key that gives no SubjectPublicKeyInfo, such as an ECDSA key naming no curve, fails the
    // whole template.
    if (imp_->key && !(t->publicKey = fwPubKey2PublicKeyInfo(*imp_->key))) {
        TMPL_DEBUG("%s: key in certificate template is not valid - will not build CRMF.", kPrepare);
        return -1;
    }
    // Compose writes into the extensions field directly; any nonzero result fails, and each early
    // -1 leaves crmf holding what was filled in so far.
    if (imp_->extensions.Compose(Get_ExtComposerTable(), &t->extensions) != 0) {
        TMPL_DEBUG("%s: can't compose the extensions - will not build CRMF.", kPrepare);
        return -1;
    }
    return 0;
}
