// The CRL encoder: its table operations and the TBSCertList it signs.
#include <openssl/asn1t.h>

#include <utility>

#include "cert/asn1/fwasn_algid.h"
#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "cert/asntext/asn_int.h"
#include "cert/crl/fwCRL_Encoder.h"
#include "cert/crl/internal/crl_internal.h"
#include "cert/dn/internal/dn_internal.h"
#include "cert/sign/internal/tbs_version.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/x509_sign.h"
#include "cert/time/asn_time.h"
#include "crypto/util/ossl_owner.h"

namespace {

// TBSCertList of RFC 5280; the TLS library keeps its own opaque.
struct FWCRL_TBS {
    // Optional; SignCRL sets it from the requested version or from whether there are extensions.
    ASN1_INTEGER *version;
    X509_ALGOR *signature;
    FWASN_NAME *issuer;
    ASN1_TIME *thisUpdate;
    // Optional: left out when SignCRL has no nextUpdate above 0.
    ASN1_TIME *nextUpdate;
    // Optional: left out when the table is empty.
    STACK_OF(X509_REVOKED) * revoked;
    // Explicitly tagged [0] and optional.
    STACK_OF(X509_EXTENSION) * extensions;
};

} // namespace

// Templates of the DER forms; their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWCRL_TBS) = {
    ASN1_OPT(FWCRL_TBS, version, ASN1_INTEGER),
    ASN1_SIMPLE(FWCRL_TBS, signature, X509_ALGOR),
    ASN1_SIMPLE(FWCRL_TBS, issuer, FWASN_NAME),
    ASN1_SIMPLE(FWCRL_TBS, thisUpdate, ASN1_TIME),
    ASN1_OPT(FWCRL_TBS, nextUpdate, ASN1_TIME),
    ASN1_SEQUENCE_OF_OPT(FWCRL_TBS, revoked, X509_REVOKED),
    ASN1_EXP_SEQUENCE_OF_OPT(FWCRL_TBS, extensions, X509_EXTENSION, 0),
} ASN1_SEQUENCE_END(FWCRL_TBS)
// clang-format on

namespace {

class TbsCertList : public fwAsnValue<TbsCertList, FWCRL_TBS> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "TBSCertList";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWCRL_TBS); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// Prefix of SignCRL's debug lines.
const char kPrepare[] = "fwCRL_Encoder::PrepareTBS_CRL";

std::string time_text(long t)
{
    char text[64];
    fwCtime_no_nl(t, text);
    return text;
}

} // namespace

fwCRL_Encoder::fwCRL_Encoder(int size) : fwCRL(new fwCRL_Encoder_imp, size) {}

void fwCRL_Encoder::SetIssuer(const fwDN &issuer)
{
    // Replaces any earlier issuer with a copy; the caller keeps its own.
    delete imp()->issuer;
    imp()->issuer = new fwDN(issuer);
}

void fwCRL_Encoder::SetVersion(int version)
{
    // Stored one-based: SignCRL encodes version - 1, so 2 gives the encoded 1; 0 or less lets
    // SignCRL choose.
    enc()->version = version;
}

void fwCRL_Encoder::SetThisUpdate(long when)
{
    imp()->this_update = when;
}

void fwCRL_Encoder::SetNextUpdate(long when)
{
    imp()->next_update = when;
}

int fwCRL_Encoder::AddRevokedCertificate(const fwAsnInt &serial, long when)
{
    if (!serial.get())
        return -1;
    // An existing entry keeps its first date and 0 is returned; 1 means added, -1 a null serial or
    // a failure.
    if (GetEntry(&serial))
        return 0;
    return AddEntry(&serial, when) == 0 ? 1 : -1;
}

int fwCRL_Encoder::AddRevokedCertificate(int serial, long when)
{
    fwAsnInt value;
    if (!ASN1_INTEGER_set(value.get(), serial))
        return -1;
    return AddRevokedCertificate(value, when);
}

int fwCRL_Encoder::AddRevokedCertificate(const fwCert &cert, long when)
{
    return cert.SerialNum() ? AddRevokedCertificate(*cert.SerialNum(), when) : -1;
}

int fwCRL_Encoder::DelRevokedCertificate(int serial)
{
    fwAsnInt value;
    // 0 when there is no table or the INTEGER can't be set; otherwise 1 when removed and 0 when
    // absent.
    if (!imp()->table || !ASN1_INTEGER_set(value.get(), serial))
        return 0;
    return EraseEntry(&value);
}

int fwCRL_Encoder::AddRevokedCertificates(const fwCRL &other)
{
    if (!imp()->table) {
        CRL_DEBUG("%s: no h_table, internal problem.", "fwCRL_Encoder::AddRevokedCertificates");
        return -1;
    }
    if (!other.GetTable())
        return 0;
    // Merged through AddEntry, so unlike AddRevokedCertificate an equal serial takes the other
    // list's date.
    for (const auto &[key, revoked] : *other.GetTable())
        AddEntry(revoked.serial.get(), revoked.entry.revoked);
    return 0;
}

void fwCRL_Encoder::SetEntry(fwCRLEntry *entry, fwAsnInt *serial)
{
    // Takes ownership of both arguments and deletes them after the entry is added, even when one
    // of them is null.
    if (entry && serial)
        AddEntry(serial, entry->revoked);
    delete entry;
    delete serial;
}

void fwCRL_Encoder::AddExtension(const fwAsnOid *oid, int critical, fwExtension *object)
{
    imp()->extensions.Add(oid, critical, object);
}

int fwCRL_Encoder::SignCRL(fwPubKey &key, fw_md_type digest, hvBinBuf &out)
{
    // The signature OID depends on the digest and on whether the key is ECDSA.
    const fwAsnOid *alg = SignOID_By_MD(digest, key.algorithm() == FW_PK_ALG_ECDSA);
    if (!alg || !alg->get()) {
        CRL_DEBUG("%s: couldn't find the oid of md type: %i", "fwCRL_Encoder::SignCRL",
                  static_cast<int>(digest));
        return -1;
    }
    const fwCRL_imp *self = imp();
    TbsCertList tbs;
    FWCRL_TBS *v = tbs.get();
    // SetVersion(2) encodes 1; with no version set, 1 when there are extensions and 0 otherwise.
    int version = enc()->version > 0 ? enc()->version - 1 : self->extensions.IsEmpty() ? 0 : 1;
    if (sign__set_tbs_version(&v->version, version) != 0)
        return -1;
    // The same identifier as the signer writes outside the TBSCertList.
    OsslPtr<X509_ALGOR> algid(fw_New_AlgID(*alg, nullptr));
    if (!algid) {
        CRL_DEBUG("%s: no algid", kPrepare);
        return -1;
    }
    // fwasn__set_field frees the value the TBS constructor put in the field.
    fwasn__set_field(v->signature, std::move(algid));
    if (!self->issuer || !self->issuer->GetName() || !self->issuer->GetName()->get()) {
        CRL_DEBUG("%s: no issuer", kPrepare);
        return -1;
    }
    fwasn__set_field(v->issuer, fwdn__name_copy(self->issuer));
    OsslPtr<ASN1_TIME> this_update(fwASN_Time_from_time(self->this_update));
    // v->issuer is null here when the name copy came back empty.
    if (!v->issuer || !this_update) {
        CRL_DEBUG("%s: no thisUpdate", kPrepare);
        return -1;
    }
    fwasn__set_field(v->thisUpdate, std::move(this_update));
    // A nextUpdate of 0 or less leaves the optional field out.
    if (self->next_update <= 0) {
        CRL_DEBUG("%s: nextUpdate equals zero. CRL will never expire", kPrepare);
    } else if (!(v->nextUpdate = fwASN_Time_from_time(self->next_update))) {
        CRL_DEBUG("%s: failed to read nextUpdate", kPrepare);
        return -1;
    }
    if (!self->table || self->table->empty()) {
        // RFC 5280 wants the list left out when nothing is revoked.
        CRL_DEBUG("%s: table of revoked certificates is empty.", "fwCRL_Encoder::RevokedCertificates");
    } else {
        v->revoked = sk_X509_REVOKED_new_null();
        // Entries go out in key order: short serials by value, then longer ones by length and
        // bytes, e.g. 5, then 300, then a five-octet serial.
        for (const auto &[key, revoked] : *self->table) {
            OsslPtr<X509_REVOKED> entry(X509_REVOKED_new());
            OsslPtr<ASN1_TIME> when(fwASN_Time_from_time(revoked.entry.revoked));
            // The set calls copy the serial and the time, so when is freed at the end of each pass
            // while the list keeps the entry.
            bool ok = entry && when && X509_REVOKED_set_serialNumber(entry.get(), revoked.serial->get()) &&
                      X509_REVOKED_set_revocationDate(entry.get(), when.get()) && v->revoked &&
                      sk_X509_REVOKED_push(v->revoked, entry.get());
            // On failure the partly built entry is freed by its owner and nothing is signed.
            if (!ok) {
                CRL_DEBUG("%s: no revokedCertificates", kPrepare);
                return -1;
            }
            entry.release(); // the list holds it now
            if (herror__gate()) {
                CRL_DEBUG("Certificate #%s", fwAsnInt_2_string(revoked.serial.get()).getstr());
                CRL_DEBUG("\tRevoked at %s Local Time", time_text(revoked.entry.revoked).c_str());
            }
        }
    }
    // Compose writes the extensions into the TBS field; on failure nothing is signed.
    if (self->extensions.Compose(Get_CRLExtComposerTable(), &v->extensions) != 0) {
        CRL_DEBUG("%s: can't compose the extensions", kPrepare);
        return -1;
    }
    hvBinBuf signed_der;
    // The signer's output goes to signed_der and reaches out only when signing succeeds.
    if (fwX509Sign(&key, tbs, digest, signed_der) != 0)
        return -1;
    out = signed_der;
    // The encoder's own buffer is then set to the same bytes.
    SetBuf(out.Data(), out.Len());
    return 0;
}
