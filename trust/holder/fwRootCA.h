// A trusted root CA of a key holder: its certificate with further
// certificates of the same CA, and the per-CA settings that validation,
// revocation and OCSP read.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cert/gn/fwgn.h"
#include "cert/x509/fwCerts.h"
#include "trust/holder/fwPKNamedObj.h"
#include "trust/holder/fwPKObjects.h"

typedef int FwCaType;
typedef int FwCaRevocationMethod;

class fwRootCA_imp : public fwPKNamedObj_imp {
public:
    // Retains cert; copies the name constraints; takes over the OCSP server
    // list.
    fwRootCA_imp(const char *name, fwCert *cert, unsigned validation_type, FwCaType ca_type, int purpose,
                 const unsigned char *id, int id_len, const fwGeneralNames *name_constraints, int crl_timeout,
                 FwCaRevocationMethod revocation_method, fwPKObjects *ocsp_servers);

    const fwDN *DN() const override;

    fwPKobjPtr<fwCert> cert;
    fwCertsPtr additional_certs;
    std::unique_ptr<fwGeneralNames> name_constraints;
    unsigned validation_type;
    FwCaType ca_type;
    int crl_timeout;
    bool ms_enterprise = false;
    bool use_cn_to_fetch_user = false;
    FwCaRevocationMethod revocation_method;
    std::unique_ptr<fwPKObjects> ocsp_servers;
    std::unique_ptr<fwGeneralNames> forced_crl_dp;
    // The signees a certificate of this CA verified, by their whole DER
    // (signature included), with the verifying certificate: -1 the own one,
    // else the index among the additional ones. The same bytes verify under
    // the same certificate again, so a signee met again is not verified
    // again. Emptied when the additional certificates change; starts over
    // past SIGNEES_KEPT entries.
    static constexpr size_t SIGNEES_KEPT = 32;
    std::mutex signees_mutex;
    std::vector<std::pair<std::vector<unsigned char>, int>> signees;
};

class fwRootCA : public fwPKNamedObj {
public:
    // Revocation method 0 and no OCSP servers.
    fwRootCA(const char *name, fwCert *cert, unsigned validation_type, FwCaType ca_type, int purpose,
             const unsigned char *id, int id_len, const fwGeneralNames *name_constraints, int crl_timeout);
    // A handle that owns imp.
    explicit fwRootCA(fwRootCA_imp *imp) : fwPKNamedObj(imp) {}

    fwCert *Cert() const { return ca()->cert.get(); }
    fwCerts *AdditionalCerts() const { return ca()->additional_certs.get(); }
    // Takes over the list, deleting the one held before.
    void SetAdditionalCerts(fwCerts *certs);
    const fwGeneralNames *NameConstraints() const { return ca()->name_constraints.get(); }
    unsigned ValidationType() const { return ca()->validation_type; }
    FwCaType CaType() const { return ca()->ca_type; }
    int CrlTimeout() const { return ca()->crl_timeout; }
    void SetMsEnterprise(bool flag) { ca()->ms_enterprise = flag; }
    bool IsMsEnterprise() const { return ca()->ms_enterprise; }
    void SetUseCN2FetchUser(bool flag) { ca()->use_cn_to_fetch_user = flag; }
    bool UseCN2FetchUser() const { return ca()->use_cn_to_fetch_user; }
    FwCaRevocationMethod RevocationMethod() const { return ca()->revocation_method; }
    const fwPKObjects *OcspServers() const { return ca()->ocsp_servers.get(); }
    // Copies the list (null removes it).
    void SetForcedCrlDp(const fwGeneralNames *dps);
    const fwGeneralNames *ForcedCrlDp() const { return ca()->forced_crl_dp.get(); }

    // The certificate of this CA whose key verifies cert's signature: its
    // own certificate first, then the additional ones in index order;
    // borrowed, or null.
    fwCert *CertBySignee(fwCert *cert) const;

    void Herror() const override;

private:
    fwRootCA_imp *ca() const { return static_cast<fwRootCA_imp *>(imp_); }
    static constexpr int NO_SIGNEE = -2;
    // The remembered verifier of a signee with cert's DER, or NO_SIGNEE.
    int verified_signee(const fwCert *cert) const;
    void keep_signee(const fwCert *cert, int index) const;
};
