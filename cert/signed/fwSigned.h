// The base of certificates and revocation lists: a signed object that keeps
// its own DER, knows whether it decoded cleanly, carries an error text and
// remembers the first critical extension its decoder did not handle.
//
// Objects are reference-counted handles shared by pointer: holders add a
// reference with fwSaveSigned and drop it with fwFreeSigned. Errors are
// sticky: once an error is recorded the object stays not OK.
#pragma once

#include "base/util/fwString.h"
#include "cert/asn1/fwasn_basic.h"
#include "crypto/pk/fwPubKey.h"

class fwSigned_imp : public fwPKobj_imp {
public:
    fwSigned_imp() = default;
    ~fwSigned_imp() override;

    int ok = 1;
    fwString error;
    fwAsnOid *unhandled_crit_ext = nullptr; // owned
    unsigned char *der = nullptr;           // owned, new[]
    unsigned der_len = 0;
};

class fwSigned : public fwPKobj {
public:
    // An empty object: OK, no bytes.
    fwSigned();
    // A copy of len bytes; null data or no bytes records "Empty data".
    fwSigned(const unsigned char *data, unsigned len);
    // A handle over an implementation a derived class made.
    explicit fwSigned(fwSigned_imp *imp);

    // The kept DER and its length, owned by the object.
    const unsigned char *GetBuf() const { return imp()->der; }
    unsigned BufLen() const { return imp()->der_len; }

    int OK() const { return imp()->ok; }
    const fwString &Error() const { return imp()->error; }
    // Replaces the error text and clears the OK flag.
    void SetError(const fwString &text);

    // The first critical extension the decoder did not handle, or null.
    const fwAsnOid *UnhandledCritExt() const { return imp()->unhandled_crit_ext; }
    // Records a copy of oid in place of the one recorded; null only clears.
    void SetUnhandledExt(const fwAsnOid *oid);

    // Decodes the kept bytes into value: as DER, else as a PEM certificate or
    // CRL in the strict layout, whose DER then replaces the kept bytes. 0, or
    // -1 with the error recorded.
    int DecodeBuf(fwAsnType &value);
    // fw_VerifySigned of the kept bytes with key, its result unchanged.
    int VerifySig(fwPubKey *key);

protected:
    fwSigned_imp *imp() const { return static_cast<fwSigned_imp *>(imp_); }
    // Keeps a copy of len bytes; null data or no bytes records "Empty data".
    // 0 or -1.
    int SetBuf(const unsigned char *data, unsigned len);
};

// One more reference; nothing for null.
void fwSaveSigned(fwSigned *obj);
// One reference less; the last one destroys the object. Nothing for null.
void fwFreeSigned(fwSigned *obj);
