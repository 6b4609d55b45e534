// The TBSCertificate of a template, and issuing it.
#include <utility>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_algid.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "cert/dn/internal/dn_internal.h"
#include "cert/sign/internal/tbs_version.h"
#include "cert/sign/pubkey_info.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/x509_sign.h"
#include "cert/template/fwCertTemplate.h"
#include "cert/time/asn_time.h"

#define TMPL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Templates of the DER forms; their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWX509_VALIDITY) = {
    ASN1_SIMPLE(FWX509_VALIDITY, notBefore, ASN1_TIME),
    ASN1_SIMPLE(FWX509_VALIDITY, notAfter, ASN1_TIME),
} ASN1_SEQUENCE_END(FWX509_VALIDITY)

ASN1_SEQUENCE(FWX509_TBS) = {
    ASN1_EXP_OPT(FWX509_TBS, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(FWX509_TBS, serialNumber, ASN1_INTEGER),
    ASN1_SIMPLE(FWX509_TBS, signature, X509_ALGOR),
    ASN1_SIMPLE(FWX509_TBS, issuer, FWASN_NAME),
    ASN1_SIMPLE(FWX509_TBS, validity, FWX509_VALIDITY),
    ASN1_SIMPLE(FWX509_TBS, subject, FWASN_NAME),
    ASN1_SIMPLE(FWX509_TBS, key, X509_PUBKEY),
    ASN1_EXP_SEQUENCE_OF_OPT(FWX509_TBS, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(FWX509_TBS)
// clang-format on

namespace {

// Replaces *field by a copy of the name; false when there is none.
bool copy_name(FWASN_NAME **field, const fwDN *dn)
{
    // When no copy comes back, the field is left as it was, and false tells PrepareTBSCert to
    // stop.
    OsslPtr<FWASN_NAME> copy = fwdn__name_copy(dn);
    if (!copy)
        return false;
    fwasn__set_field(*field, std::move(copy));
    return true;
}

// Replaces *field by the time; false when it has no Time form.
bool set_time(ASN1_TIME **field, long when)
{
    // fwASN_Time_from_time returns null for negative seconds, so an unset time of -1 fails here.
    OsslPtr<ASN1_TIME> t(fwASN_Time_from_time(when));
    if (!t)
        return false;
    fwasn__set_field(*field, std::move(t));
    return true;
}

// Logs the step that failed and gives -1, so each check in PrepareTBSCert ends in a single return.
int fail(const char *line)
{
    TMPL_DEBUG("%s", line);
    return -1;
}

using SignFunc = int (*)(fwPubKey *, const fwAsnType &, fw_md_type, hvBinBuf &);

// Shared by both issuing calls, which differ only in the row of the signature table that picks the
// algorithm and in the signing function.
int issue(fwCertTemplate &tmpl, fwPubKey &key, fw_md_type digest, hvBinBuf &out, bool ecdsa, SignFunc sign)
{
    // The oid comes from the digest and the key family; that oid goes into the TBSCertificate,
    // while sign gets the digest itself.
    const fwAsnOid *alg = SignOID_By_MD(digest, ecdsa);
    if (!alg) {
        TMPL_DEBUG("fwSignCertificate: couldn't find the oid of md type: %i", static_cast<int>(digest));
        return -1;
    }
    fwASN_TBSCertificate tbs;
    if (tmpl.PrepareTBSCert(alg, tbs) != 0)
        return -1;
    // Signing writes to a local buffer first, so out is left untouched when signing fails.
    hvBinBuf der;
    int rc = sign(&key, tbs, digest, der);
    if (rc == 0)
        out = der;
    return rc;
}

} // namespace

int fwCertTemplate::PrepareTBSCert(const fwAsnOid *signature, fwASN_TBSCertificate &tbs) const
{
    // A TBSCertificate whose value was not allocated cannot be filled.
    FWX509_TBS *v = tbs.get();
    if (!v)
        return -1;
    // An explicit version counts from 1 and the DER field from 0; when unset, any extension makes
    // it version 3 (stored 2) and none makes it version 1 (stored 0). For example, version -1 with
    // one extension stores 2, and SetVersion(1) stores 0 whatever the extensions.
    int version = imp_->version > 0 ? imp_->version - 1 : imp_->extensions.IsEmpty() ? 0 : 2;
    if (sign__set_tbs_version(&v->version, version) != 0)
        return -1;
    // The serial is duplicated because the template keeps its own; a missing serial fails here.
    OsslPtr<ASN1_INTEGER> serial(imp_->serial ? ASN1_INTEGER_dup(imp_->serial->get()) : nullptr);
    if (!serial)
        return fail("PrepareTBSCert: no serial number");
    fwasn__set_field(v->serialNumber, std::move(serial));
    // The same identifier as the signer writes outside the TBSCertificate:
    // verifiers refuse a certificate whose two differ.
    OsslPtr<X509_ALGOR> alg(signature ? fw_New_AlgID(*signature, nullptr) : nullptr);
    if (!alg)
        return fail("PrepareTBSCert: no algid");
    fwasn__set_field(v->signature, std::move(alg));
    if (!copy_name(&v->issuer, imp_->issuer))
        return fail("PrepareTBSCert: no issuer");
    // Both times must be set. The year picks the form: a UTCTime before 2050 and a GeneralizedTime
    // from then on.
    if (!set_time(&v->validity->notBefore, imp_->not_before))
        return fail("PrepareTBSCert: no notbefore");
    if (!set_time(&v->validity->notAfter, imp_->not_after))
        return fail("PrepareTBSCert: no notafter");
    if (!copy_name(&v->subject, imp_->subject))
        return fail("PrepareTBSCert: no subject");
    // A template without a key cannot be issued, even though MatchCert accepts one.
    if (!imp_->key)
        return fail("PrepareTBSCert: no key");
    OsslPtr<X509_PUBKEY> info(fwPubKey2PublicKeyInfo(*imp_->key));
    if (!info)
        return fail("PrepareTBSCert: key is not valid");
    fwasn__set_field(v->key, std::move(info));
    // Any earlier extensions are dropped first, so Compose builds the list from the template
    // alone.
    fwasn__set_field(v->extensions, nullptr);
    if (imp_->extensions.Compose(Get_ExtComposerTable(), &v->extensions) != 0)
        return fail("PrepareTBSCert: can't compose the extensions");
    return 0;
}

int fwSignCertificate(fwCertTemplate &tmpl, fwPubKey &key, fw_md_type digest, hvBinBuf &out)
{
    // ECDSA keys pick the ECDSA row of the signature table, and every other algorithm takes the
    // RSA row.
    return issue(tmpl, key, digest, out, key.algorithm() == FW_PK_ALG_ECDSA, fwX509Sign);
}

int InvalidSignCertificate(fwCertTemplate &tmpl, fwPubKey &key, fw_md_type digest, hvBinBuf &out)
{
    // The RSA row of the digest, whatever the key: the signature is meant
    // not to verify.
    return issue(tmpl, key, digest, out, false, invalidX509Sign);
}
