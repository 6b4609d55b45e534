// The key holder: the library's trust store and key ring in one object. It
// keeps trusted root CAs and certified keys (an own key with its chain and
// anchoring root CA), and answers the lookups the SSL layer, validation and
// revocation make over them. Lookups return borrowed objects: a caller that
// keeps one adds a reference of its own.
//
// The holder's kind supplies the storage (fwSWKeyHolder keeps lists and
// caches in memory); the lookups are the same for every kind.
#pragma once

#include "cert/dn/fwdn.h"
#include "cert/gn/fwgn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"

class fwKeyHolder;

// How a certificate of a chain meets a trusted root CA: not at all, as the
// CA's own certificate (same name and key), or signed by the CA.
typedef int TrustType;
enum : TrustType { TRUST_NONE = 0, TRUST_IS_CA = 1, TRUST_SIGNED_BY_CA = 2 };

class fwKeyHolder_imp : public fwPKobj_imp {
public:
    fwKeyHolder_imp() = default;
    ~fwKeyHolder_imp() override = default;

    // The handle that last used the holder; not owned.
    virtual void SetReal(fwKeyHolder *handle) = 0;
    virtual fwKeyHolder *GetReal() = 0;
    // A new iterator over the root CAs; the caller deletes it.
    virtual fwRootCA_iterator *RootCAs() = 0;
    virtual int AddCA(fwRootCA *ca) = 0;
    virtual int RemoveCA(fwRootCA *ca) = 0;
    // The trusted root CA of the name, wherever the holder keeps it.
    virtual fwRootCA *RootCA_Lookup(const fwDN &dn) = 0;
    // The first root CA whose name is byte-equal to name (a null name finds
    // one without name).
    virtual fwRootCA *CAByName(const char *name);
    // The first root CA whose DN equals dn by name equality (a null dn finds
    // one without DN).
    virtual fwRootCA *CAByDN(const fwDN *dn);
    // The first root CA with this id (a null id finds one without id).
    virtual fwRootCA *CAByID(const unsigned char *id, int len);
    // CA certificates learnt at run time, kept by subject name.
    virtual int AddIntermediateCA(fwCert *cert) = 0;
    virtual fwCert *GetIntermediateCA(const fwDN &dn) = 0;
    virtual int IntermediateCAsCount() const = 0;
    virtual int RemoveIntermediateCA(const fwCert *cert) = 0;
    // A new iterator over the certified keys; the caller deletes it.
    virtual fwCertKey_iterator *CertKeys() = 0;
    virtual int AddCertKey(fwCertifiedKey *key) = 0;
    virtual int RemoveCertKey(fwCertifiedKey *key) = 0;
    virtual fwCertifiedKey *CertKeyByName(const char *name);
    virtual fwCertifiedKey *CertKeyByDN(const fwDN *dn);
    // The first key whose chain holds a certificate with subject dn.
    virtual fwCertifiedKey *CertKeyBySubCA(const fwDN &dn);
    // The first key anchored at a root CA of CA type 1 or 2; else the last
    // one of a type other than 1, 2 and 3; else the last one of type 3.
    // Keys without root CA are never chosen.
    virtual fwCertifiedKey *CertKeyByDefault();
    // Adds every root CA and then every certified key of other, shared.
    virtual fwKeyHolder_imp &operator+=(fwKeyHolder_imp &other);
    virtual int HasKeys();
    // 1 when some root CA lacks the purpose bit FW_PURPOSE_NOT_ROOT.
    virtual int HasRootCAs();
    // The first key whose root CA's DN equals dn.
    virtual fwCertifiedKey *CertKeyByCADN(const fwDN *dn);
    virtual fwCertifiedKey *CertKeyByID(const unsigned char *id, int len);
    // A short debug dump of the root CAs and keys.
    virtual void Herror_Short();
    // 1 when an intermediate CA learnt earlier signed cert; it is then
    // appended to chain.
    virtual int IsSignedByIntermediateCA(fwCert &cert, fwCerts &chain) = 0;
    // Starts fetching the issuers of the chain's certificates for a later
    // attempt; 0.
    virtual int Get_Issuers_of_chain(const fwCerts &chain) = 0;

    // The trust decision over a chain in any order: the root CA that
    // anchors it, with out made the chain up to that CA's own certificate;
    // null (out untouched) when no certificate of the chain is trusted.
    fwRootCA *IsChainTrusted(const fwCerts &unsorted, fwCerts &out);
    fwRootCA *IsCertTrusted(fwCert *cert, TrustType &trust);
    int IsSignedByTrustedCA(fwRootCA *ca, fwCert *cert);
    int IsCertTrustedCA(fwRootCA *ca, fwCert *cert);
    // out becomes sorted up to the trusted level (above it when the
    // certificate there is signed by the CA), ended by the CA's own
    // certificate.
    void CanonizeChain(fwRootCA *ca, const fwCerts &sorted, fwCerts &out, int level, TrustType trust);
    // Deletes the certificates from the top down to level, inclusive.
    static void TruncateChain(fwCerts &chain, int level);
    // dst becomes the occupied slots of src in order, each retained; -1
    // (dst unchanged) for an empty src.
    static int CopyChain(const fwCerts &src, fwCerts &dst);
    // Appends to sorted the certificate of received, searched from start
    // down, that issued and signed sorted's certificate at level; its level
    // in received, or -1.
    int AddIssuerFromOriginalChain(const fwCerts &received, fwCerts &sorted, int level, int start);
    // The caIssuers locations of cert's authority-information access, or
    // null.
    static std::unique_ptr<fwGeneralNames> Issuer_from_AcessInfo(fwCert *cert);
};

class fwKeyHolder : public fwPKobj {
public:
    fwRootCA_iterator *RootCAs() { return imp()->RootCAs(); }
    int AddCA(fwRootCA *ca) { return imp()->AddCA(ca); }
    int RemoveCA(fwRootCA *ca) { return imp()->RemoveCA(ca); }
    fwRootCA *CAByName(const char *name) { return imp()->CAByName(name); }
    fwRootCA *CAByDN(const fwDN *dn) { return imp()->CAByDN(dn); }
    fwRootCA *CAByID(const unsigned char *id, int len) { return imp()->CAByID(id, len); }
    int AddIntermediateCA(fwCert *cert) { return imp()->AddIntermediateCA(cert); }
    fwCertKey_iterator *CertKeys() { return imp()->CertKeys(); }
    int AddCertKey(fwCertifiedKey *key) { return imp()->AddCertKey(key); }
    int RemoveCertKey(fwCertifiedKey *key) { return imp()->RemoveCertKey(key); }
    fwCertifiedKey *CertKeyByName(const char *name) { return imp()->CertKeyByName(name); }
    fwCertifiedKey *CertKeyByDN(const fwDN *dn) { return imp()->CertKeyByDN(dn); }
    fwCertifiedKey *CertKeyBySubCA(const fwDN &dn) { return imp()->CertKeyBySubCA(dn); }
    fwCertifiedKey *CertKeyByDefault() { return imp()->CertKeyByDefault(); }
    int HasKeys() { return imp()->HasKeys(); }
    int HasRootCAs() { return imp()->HasRootCAs(); }
    fwCertifiedKey *CertKeyByCADN(const fwDN *dn) { return imp()->CertKeyByCADN(dn); }
    fwCertifiedKey *CertKeyByID(const unsigned char *id, int len) { return imp()->CertKeyByID(id, len); }
    void Herror_Short() { imp()->Herror_Short(); }
    fwKeyHolder &operator+=(fwKeyHolder &other);
    // The trust decision; the holder remembers this handle for the fetches
    // it starts.
    fwRootCA *IsChainTrusted(const fwCerts &unsorted, fwCerts &out);
    static int CopyChain(const fwCerts &src, fwCerts &dst) { return fwKeyHolder_imp::CopyChain(src, dst); }

    // The implementation, for the operations the handle does not forward.
    fwKeyHolder_imp *imp() const { return static_cast<fwKeyHolder_imp *>(imp_); }

protected:
    explicit fwKeyHolder(fwKeyHolder_imp *imp) : fwPKobj(imp) {}
};

// CertKeyByName for C callers; null for a null holder or name.
fwCertifiedKey *fwKeyHolder_CertKeyByName(fwKeyHolder *holder, const char *name);

// A new holder with only the top-level root CAs of holder, and each of its
// certified keys with a chain built from holder's root-CA certificates up to
// the kept root CA that anchors it. Null for null.
fwKeyHolder *fwKeyHolder_Sort(fwKeyHolder *holder);
