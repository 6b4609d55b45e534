// An own key with its certificate chain (its own certificate at index 0,
// its issuers upward) and the root CA that anchors the chain.
#pragma once

#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPubKey.h"
#include "trust/holder/fwRootCA.h"

class fwCertifiedKey_imp : public fwPKNamedObj_imp {
public:
    // A copy of chain (each certificate retained; null gives an empty
    // chain); root CA and key retained.
    fwCertifiedKey_imp(const char *name, const fwCerts *chain, fwRootCA *root_ca, fwPubKey *key, int purpose,
                       const unsigned char *id, int id_len);

    // The subject of the chain's certificate at index 0.
    const fwDN *DN() const override;

    fwCerts chain;
    fwPKobjPtr<fwRootCA> root_ca;
    fwPKobjPtr<fwPubKey> key;
};

class fwCertifiedKey : public fwPKNamedObj {
public:
    fwCertifiedKey(const char *name, const fwCerts *chain, fwRootCA *root_ca, fwPubKey *key, int purpose,
                   const unsigned char *id, int id_len);

    const fwCerts &Chain() const { return ck()->chain; }
    fwRootCA *RootCA() const { return ck()->root_ca.get(); }
    fwPubKey *Key() const { return ck()->key.get(); }

    void Herror() const override;

private:
    fwCertifiedKey_imp *ck() const { return static_cast<fwCertifiedKey_imp *>(imp_); }
};
