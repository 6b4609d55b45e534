// The software key holder: root CAs and certified keys in memory lists, a
// root-CA cache and an intermediate-CA cache.
#pragma once

#include "trust/holder/CA_Cache.h"
#include "trust/holder/fwKeyHolder.h"

// How the software holder keeps root CAs and learns intermediate CAs.
enum : int {
    // Root CAs in the list; no intermediate-CA retrieval.
    FW_KH_MODE_LIST = 0,
    // Root CAs only in the root-CA cache (the list stays empty); retrieval
    // on.
    FW_KH_MODE_CACHE = 1,
    // Any other value: root CAs in the list, retrieval on.
};

class fwSWKeyHolder_imp : public fwKeyHolder_imp {
public:
    // capacity: entries of the root-CA cache (never expiring); the
    // intermediate-CA cache gets three times as many, expiring after
    // timeout seconds (0: never).
    fwSWKeyHolder_imp(int capacity, int timeout, int mode);

    void SetReal(fwKeyHolder *handle) override { real_ = handle; }
    fwKeyHolder *GetReal() override { return real_; }
    fwRootCA_iterator *RootCAs() override { return new fwRootCA_iterator(&root_cas_); }
    // In cache mode into the root-CA cache, else into the list.
    int AddCA(fwRootCA *ca) override;
    int RemoveCA(fwRootCA *ca) override;
    fwRootCA *RootCA_Lookup(const fwDN &dn) override;
    int AddIntermediateCA(fwCert *cert) override;
    fwCert *GetIntermediateCA(const fwDN &dn) override;
    int IntermediateCAsCount() const override;
    int RemoveIntermediateCA(const fwCert *cert) override;
    fwCertKey_iterator *CertKeys() override { return new fwCertKey_iterator(&cert_keys_); }
    int AddCertKey(fwCertifiedKey *key) override { return cert_keys_.Add(key); }
    int RemoveCertKey(fwCertifiedKey *key) override { return cert_keys_.Delete(key); }

    // With retrieval on: the intermediate CA of cert's issuer from the
    // cache, appended to chain when it signed cert.
    int IsSignedByIntermediateCA(fwCert &cert, fwCerts &chain) override;
    // With retrieval on: fetches for the issuers of every level, at most
    // a few per chain.
    int Get_Issuers_of_chain(const fwCerts &chain) override;

    virtual int AddCA_Cache(fwRootCA *ca);
    virtual int RemoveCA_Cache(fwRootCA *ca);

    int Mode() const { return mode_; }

private:
    // Whether intermediate CAs are retrieved; the line that says they are
    // not, with fn.
    bool retrieval_on(const char *fn) const;

    fwPKObjects root_cas_;
    fwPKObjects cert_keys_;
    RootCA_Cache root_ca_cache_;
    mutable CA_Cert_Cache ca_cert_cache_;
    int mode_;
    // The handle over this implementation: it owns the implementation, so
    // a reference held here would keep both alive for ever.
    fwKeyHolder *real_ = nullptr;
};

class fwSWKeyHolder : public fwKeyHolder {
public:
    // Capacity 4, no expiry, root CAs in the list.
    fwSWKeyHolder();
    fwSWKeyHolder(int capacity, int timeout, int mode);
};

// A software holder of capacity 4, no expiry and mode 0.
fwKeyHolder *fwKeyHolder_New();
fwKeyHolder *fwKeyHolder_with_cache(int capacity, int timeout, int mode);
