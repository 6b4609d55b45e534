// Lists of CRLs.
#pragma once

#include <cstdio>

#include "cert/crl/fwCRL.h"
#include "cert/signed/fwSignedObjects.h"

class fwCRLs : public fwSignedObjects {
public:
    explicit fwCRLs(int capacity) : fwSignedObjects(capacity) {}
    // The occupied slots, compacted, each CRL retained.
    fwCRLs(const fwCRLs &other) : fwSignedObjects(other) {}

    // The list takes over the caller's reference.
    void Add(fwCRL *crl) { add(crl); }
    int Set(int index, fwCRL *crl) { return set(index, crl); }
    fwCRL *Get(int index) const { return static_cast<fwCRL *>(get(index)); }

    void Fprint(FILE *file, const char *title, fwCertHerrorDetails level, int indent) const;
    void Herror(const char *title, fwCertHerrorDetails level) const;
};
