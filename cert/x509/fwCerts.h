// Lists of certificates (a chain, trusted CAs, the members of a bundle) and
// the chain buffer: one DER SEQUENCE OF Certificate.
#pragma once

#include <cstdio>
#include <memory>

#include "cert/signed/fwSignedObjects.h"
#include "cert/x509/fwCert.h"

class fwCerts : public fwSignedObjects {
public:
    explicit fwCerts(int capacity) : fwSignedObjects(capacity) {}
    // The occupied slots, compacted, each certificate retained.
    fwCerts(const fwCerts &other) : fwSignedObjects(other) {}

    // The list takes over the caller's reference.
    void Add(fwCert *cert) { add(cert); }
    int Set(int index, fwCert *cert) { return set(index, cert); }
    fwCert *Get(int index) const { return static_cast<fwCert *>(get(index)); }
    // The first certificate in slot order whose subject equals dn.
    fwCert *GetBySubjectDN(const fwDN &dn) const;

    void Fprint(FILE *file, const char *title, fwCertHerrorDetails level, int indent) const;
    void Herror(const char *title, fwCertHerrorDetails level) const;
};

void fwCerts_ClearAll(fwCerts *certs);
void fwCerts_Free(fwCerts *certs);

// The owner of a list, freed on every path out of the owner's scope:
// fwCertsPtr certs(fwCerts_buf2Certs(...)); certs.release() hands it on.
struct fwCertsRelease {
    void operator()(fwCerts *certs) const { fwCerts_Free(certs); }
};
using fwCertsPtr = std::unique_ptr<fwCerts, fwCertsRelease>;

// The chain buffer of the certificates from slot 0 up to the first empty
// slot, into buffer of size bytes; its length, or -1. A null buffer only
// measures.
int fwCerts_2buf(fwCerts *certs, char *buffer, int size);
// A new list of the certificates of a chain buffer, the caller's (to hold in
// a fwCertsPtr), or null when it does not decode completely or a member is
// not an OK certificate.
fwCerts *fwCerts_buf2Certs(const char *buffer, int length);
// The same, with each member's DER made a certificate by decode, which
// returns a new reference to an OK certificate or null (fwCert_Decode does),
// for a caller that keeps the certificates it has decoded.
using fwCerts_MemberDecoder = fwCert *(*)(const char *der, int len);
fwCerts *fwCerts_buf2Certs_by(const char *buffer, int length, fwCerts_MemberDecoder decode);
