#include "trust/holder/fwRootCA.h"
#include "trust/holder/internal/holder_internal.h"

fwRootCA_imp::fwRootCA_imp(const char *name, fwCert *cert_in, unsigned validation_type_in,
                           FwCaType ca_type_in, int purpose, const unsigned char *id, int id_len,
                           const fwGeneralNames *name_constraints_in, int crl_timeout_in,
                           FwCaRevocationMethod revocation_method_in, fwPKObjects *ocsp_servers_in)
    : fwPKNamedObj_imp(name, purpose, id, id_len), cert(cert_in),
      name_constraints(name_constraints_in ? new fwGeneralNames(*name_constraints_in) : nullptr),
      validation_type(validation_type_in), ca_type(ca_type_in), crl_timeout(crl_timeout_in),
      revocation_method(revocation_method_in), ocsp_servers(ocsp_servers_in)
{
    fwSavePKobj(cert);
}

fwRootCA_imp::~fwRootCA_imp()
{
    fwFreePKobj(cert);
    delete additional_certs;
    delete name_constraints;
    delete forced_crl_dp;
    delete ocsp_servers;
}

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
    if (certs == ca()->additional_certs)
        return;
    delete ca()->additional_certs;
    ca()->additional_certs = certs;
}

void fwRootCA::SetForcedCrlDp(const fwGeneralNames *dps)
{
    fwGeneralNames *copy = dps ? new fwGeneralNames(*dps) : nullptr;
    delete ca()->forced_crl_dp;
    ca()->forced_crl_dp = copy;
}

static bool signed_by(fwCert *issuer, fwCert *cert)
{
    fwPubKey *key = issuer ? issuer->PubKey() : nullptr;
    return key && cert->VerifySig(key) == 0;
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
    if (signed_by(Cert(), cert))
        return Cert();
    if (!AdditionalCerts()) {
        HOLDER_DEBUG("%s: \"this\" has NULL additional certs", fn);
        return nullptr;
    }
    for (int i = 0; i < AdditionalCerts()->Size(); ++i) {
        fwCert *other = AdditionalCerts()->Get(i);
        if (other && signed_by(other, cert))
            return other;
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
