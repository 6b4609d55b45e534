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
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"

class fwKeyHolder;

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
