/*
 * Models a trusted root CA: its certificate, optional additional certificates, name constraints,
 * revocation settings and OCSP servers. CertBySignee finds which of these certificates signed a
 * given one. It tries the CA certificate first and then each additional one. Each verified
 * signee's DER is remembered, with its verifier's index, in a mutex-guarded list, so repeat
 * queries skip the signature check. Replacing the additional certificates clears that list.
 */
#include "trust/holder/fwRootCA.h"

#include <cstring>

#include "trust/holder/internal/holder_internal.h"

fwRootCA_imp::fwRootCA_imp(const char *name, fwCert *cert_in, unsigned validation_type_in,
                           FwCaType ca_type_in, int purpose, const unsigned char *id, int id_len,
                           const fwGeneralNames *name_constraints_in, int crl_timeout_in,
                           FwCaRevocationMethod revocation_method_in, fwPKObjects *ocsp_servers_in)
    : fwPKNamedObj_imp(name, purpose, id, id_len), cert(fwSharePKobj(cert_in)),
      name_constraints(name_constraints_in ? new fwGeneralNames(*name_constraints_in) : nullptr),
      validation_type(validation_type_in), ca_type(ca_type_in), crl_timeout(crl_timeout_in),
      revocation_method(revocation_method_in), ocsp_servers(ocsp_servers_in)
{}

const fwDN *fwRootCA_imp::DN() const
{
    return cert ? cert->Subject() : nullptr;
}

fwRootCA::fwRootCA(const char *name, fwCert *cert, unsigned validation_type, FwCaType ca_type, int purpose,
                   const unsigned char *id, int id_len, const fwGeneralNames *name_constraints,
                   int crl_timeout)
    : fwPKNamedObj(new fwRootCA_imp(name, cert, validation_type, ca_type, purpose, id, id_len,
                                    name_constraints, crl_timeout, 0, nullptr))
{}

void fwRootCA::SetAdditionalCerts(fwCerts *certs)
{
    // Passing the list already held returns early: nothing is reset and the cache is kept.
    if (certs == ca()->additional_certs.get())
        return;
    ca()->additional_certs.reset(certs);
    std::lock_guard<std::mutex> guard(ca()->signees_mutex);
    // The cached indexes refer to positions in the old list, so they are all dropped.
    ca()->signees.clear();
}

void fwRootCA::SetForcedCrlDp(const fwGeneralNames *dps)
{
    ca()->forced_crl_dp.reset(dps ? new fwGeneralNames(*dps) : nullptr);
}

static bool signed_by(fwCert *issuer, fwCert *cert)
{
    fwPubKey *key = issuer ? issuer->PubKey() : nullptr;
    return key && cert->VerifySig(key) == 0;
}

// The certificate a verified signee's entry names, or null when the index
// is past the additional certificates.
static fwCert *verifier_at(const fwRootCA &ca, int index)
{
    // Index -1 stands for the CA's own certificate.
    if (index < 0)
        return ca.Cert();
    fwCerts *others = ca.AdditionalCerts();
    // An index past the current list yields null, so the caller falls back to checking signatures.
    return others && index < others->Size() ? others->Get(index) : nullptr;
}

int fwRootCA::verified_signee(const fwCert *cert) const
{
    // A certificate without DER cannot be compared, so it is never found and never stored.
    if (cert->GetBuf() == nullptr || cert->BufLen() == 0)
        return NO_SIGNEE;
    std::lock_guard<std::mutex> guard(ca()->signees_mutex);
    for (const auto &[der, index] : ca()->signees)
        if (der.size() == cert->BufLen() && memcmp(der.data(), cert->GetBuf(), der.size()) == 0)
            return index;
    return NO_SIGNEE;
}

void fwRootCA::keep_signee(const fwCert *cert, int index) const
{
    if (cert->GetBuf() == nullptr || cert->BufLen() == 0)
        return;
    std::lock_guard<std::mutex> guard(ca()->signees_mutex);
    auto &signees = ca()->signees;
    // Once SIGNEES_KEPT entries exist, the whole list is dropped instead of evicting one entry, so
    // it never holds more than that many.
    if (signees.size() >= fwRootCA_imp::SIGNEES_KEPT)
        signees.clear();
    signees.emplace_back(std::vector<unsigned char>(cert->GetBuf(), cert->GetBuf() + cert->BufLen()), index);
}

fwCert *fwRootCA::CertBySignee(fwCert *cert) const
{
    static const char *const fn = "fwRootCA::CertBySubordinate";
    if (!cert) {
        HOLDER_DEBUG("%s: got NULL argument", fn);
        return nullptr;
    }
    if (!Cert()) {
        HOLDER_DEBUG("%s: \"this\" has NULL cert", fn);
        return nullptr;
    }
    const int known = verified_signee(cert);
    if (known != NO_SIGNEE)
        if (fwCert *verifier = verifier_at(*this, known))
            return verifier;
    // The CA's own certificate is tried first, so it wins over any additional certificate that
    // would also verify.
    if (signed_by(Cert(), cert)) {
        keep_signee(cert, -1);
        return Cert();
    }
    if (!AdditionalCerts()) {
        HOLDER_DEBUG("%s: \"this\" has NULL additional certs", fn);
        return nullptr;
    }
    for (int i = 0; i < AdditionalCerts()->Size(); ++i) {
        fwCert *other = AdditionalCerts()->Get(i);
        // The first additional certificate whose key verifies the signature wins, and its index is
        // cached for next time.
        if (other && signed_by(other, cert)) {
            keep_signee(cert, i);
            return other;
        }
    }
    return nullptr;
}

void fwRootCA::Herror() const
{
    if (!herror__gate())
        return;
    fwPKNamedObj::Herror();
    if (Cert())
        Cert()->Herror(fwCERT_SUBJECT_ONLY);
    if (AdditionalCerts())
        AdditionalCerts()->Herror("Additional certificates", fwCERT_SUBJECT_ONLY);
    HOLDER_DEBUG("Validation type %x, CA type %d", ValidationType(), CaType());
}
