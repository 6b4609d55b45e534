// An X.509 revocation list decoded once: its DER is kept, the revoked
// serials go into a table at construction, and the questions revocation
// checking asks are answered from the kept fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "base/util/stream.h"
#include "cert/crl/fwIssuingDP.h"
#include "cert/dn/fwdn.h"
#include "cert/ext/fwExtensionsList.h"
#include "cert/signed/fwSigned.h"
#include "cert/x509/fwCert.h"

struct fwCRLEntry {
    long revoked; // the revocation time
};

// A revoked serial as the table compares it: up to four content octets as a
// 32-bit value, more as their bytes. A short and a long serial are never
// equal.
struct fwCRLSerial {
    bool is_long = false;
    uint32_t value = 0;
    std::vector<unsigned char> bytes;

    bool operator<(const fwCRLSerial &other) const;
};

struct fwCRLRevoked {
    std::unique_ptr<fwAsnInt> serial; // an owned copy
    fwCRLEntry entry;
};

// Revoked serials in an ordered map: a lookup costs a logarithm of the
// list's size whatever serials a peer crafts, where a hash that let short
// serials hash to themselves could be driven into one bucket before any
// signature check.
using fwCRLTable = std::map<fwCRLSerial, fwCRLRevoked>;

class fwCRL_imp : public fwSigned_imp {
public:
    fwCRL_imp() = default;
    ~fwCRL_imp() override;

    fwDN *issuer = nullptr;
    long this_update = 0;
    long next_update = -1;
    std::unique_ptr<fwCRLTable> table; // null when nothing is revoked
    int size = 0;
    // Threads that share the list count their uses of it at once.
    std::atomic<unsigned> used{0};
    std::atomic<long> last_used{0};
    fwExtensionsList extensions; // through the CRL parser table
};

class fwCRL : public fwSigned {
public:
    // Decodes a CRL from DER or PEM; test OK() and Error().
    fwCRL(const unsigned char *buffer, unsigned length);
    // An empty CRL with an empty table of that size, the base of the
    // encoder.
    explicit fwCRL(int size);

    const fwDN *Issuer() const { return imp()->issuer; }
    long thisUpdate() const { return imp()->this_update; }
    // -1 when the CRL names none.
    long nextUpdate() const { return imp()->next_update; }
    int GetSize() const { return imp()->size; }
    const fwCRLTable *GetTable() const { return imp()->table.get(); }

    const fwCRLEntry *GetEntry(const fwAsnInt *serial) const;
    // 0 with the revocation time of the serial, or -1 when it is not listed.
    int revDate(const fwCert *cert, long *out) const;
    int revDate(int serial, long *out) const;
    int IsEntryExist(const fwCert *cert) const;
    int IsEntryExist(int serial) const;

    fwCRL_contents Type() const;
    const fwGeneralNames *DistPoints() const;
    // Whether this CRL is the one that covers the certificate.
    int DistPointMatches(fwCert &cert, int certificateIsCA) const;

    int IsCritical(const fwAsnOid *oid) const { return imp()->extensions.IsCritical(oid); }
    fwExtension *GetExt(const fwAsnOid *oid) const { return imp()->extensions.Find(oid); }

    // Counts one more use, stamped with now, the caller's clock.
    void SetUsed(long now);
    void UnSetUsed();
    unsigned GetUsed() const { return imp()->used.load(std::memory_order_relaxed); }
    long LastUsed() const { return imp()->last_used.load(std::memory_order_relaxed); }

    void Sprint(FwStream *stream, fwCertHerrorDetails level, int indent) const;
    void Fprint(FILE *file, fwCertHerrorDetails level, int indent) const;
    void Herror(fwCertHerrorDetails level) const;

protected:
    // An empty CRL over an implementation a derived class made.
    fwCRL(fwCRL_imp *imp, int size);
    fwCRL_imp *imp() const { return static_cast<fwCRL_imp *>(imp_); }
    // Removes the entry of an equal serial; whether there was one.
    int EraseEntry(const fwAsnInt *serial);
    // Puts a copy of serial with its revocation time in the table, in place
    // of an equal serial's entry; 0 or -1.
    int AddEntry(const fwAsnInt *serial, long revoked);

private:
    void decode();
};

// Releases one reference of a CRL; the last one destroys it. Nothing for
// null.
void fwFreeCRL(fwCRL *crl);

// The CRL tables: the issuing distribution point, and the obsolete
// identifier of it recognised and ignored.
const fwExtParser *Get_CRLExtParserTable();
const fwExtComposer *Get_CRLExtComposerTable();

// Printouts of a raw CRL buffer at level 3; "empty buf" first for a length
// of 0.
void fwCert_Sprint_CRLbuf(FwStream *stream, const char *buffer, int length, int indent);
void fwCert_Fprint_CRLbuf(FILE *file, const char *buffer, int length, int indent);
