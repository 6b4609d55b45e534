// Building a CRL: issuer, times, revoked serials and the issuing
// distribution point are set in any order, and the CRL is signed into DER
// as often as wanted. While it is built the lookups of every CRL work on it.
#pragma once

#include "base/util/hvBinBuf.h"
#include "cert/crl/fwCRL.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

class fwCRL_Encoder_imp : public fwCRL_imp {
public:
    int version = -1; // counted from 1; -1 until set
};

class fwCRL_Encoder : public fwCRL {
public:
    explicit fwCRL_Encoder(int size);

    void SetIssuer(const fwDN &issuer);
    // The version counted from 1 (2 for a version-2 CRL).
    void SetVersion(int version);
    void SetThisUpdate(long when);
    // 0 or less: the CRL names no next update.
    void SetNextUpdate(long when);

    // 1 when the serial was added, 0 when it was listed already (its time
    // stays), -1 for no serial.
    int AddRevokedCertificate(const fwAsnInt &serial, long when);
    int AddRevokedCertificate(int serial, long when);
    int AddRevokedCertificate(const fwCert &cert, long when);
    // Whether an entry was removed.
    int DelRevokedCertificate(int serial);
    // Copies every entry of other, replacing equal serials; 0 or -1.
    int AddRevokedCertificates(const fwCRL &other);
    // Stores the entry under the serial, both taken over, replacing an
    // equal one.
    void SetEntry(fwCRLEntry *entry, fwAsnInt *serial);
    void AddExtension(const fwAsnOid *oid, int critical, fwExtension *object);

    // Builds and signs the CRL with key over digest; 0 with the DER in out
    // and kept by the encoder, or -1 with the kept DER unchanged.
    int SignCRL(fwPubKey &key, fw_md_type digest, hvBinBuf &out);

private:
    fwCRL_Encoder_imp *enc() const { return static_cast<fwCRL_Encoder_imp *>(imp_); }
};
