// An OCSP responder a root CA names: its name, URL and certificate.
#pragma once

#include "base/util/fwString.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"

struct fwset;

class fwOcspServer_imp : public fwPKobj_imp {
public:
    // Retains cert.
    fwOcspServer_imp(const char *name, const char *url, fwCert *cert);
    ~fwOcspServer_imp() override;

    fwString name;
    fwString url;
    fwPKobjPtr<fwCert> cert;
};

class fwOcspServer : public fwPKobj {
public:
    fwOcspServer(const char *name, const char *url, fwCert *cert);
    ~fwOcspServer() override = default;

    // An entry from an attribute set: its name is the set's, the URL the
    // member "url", the certificate the member "certificate" (Base64 of
    // DER). Null for a null set.
    static fwOcspServer *CreateObject(fwset *params);

    const char *Name() const { return imp()->name.getstr(); }
    const char *Url() const { return imp()->url.getstr(); }
    fwCert *Cert() const { return imp()->cert.get(); }
    void Herror() const;

private:
    fwOcspServer_imp *imp() const { return static_cast<fwOcspServer_imp *>(imp_); }
};
