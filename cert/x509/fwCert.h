// An X.509 certificate decoded once: its DER is kept and the fields the key
// holders, validation, revocation and the secure channel ask for are read
// out at construction. The certificate makes no validity, CA or purpose
// decision of its own.
#pragma once

#include <atomic>
#include <cstdio>

#include <openssl/types.h>

#include "base/util/stream.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/dn/fwdn.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/ext/fwExtensionsList.h"
#include "cert/gn/fwgn.h"
#include "cert/signed/fwSigned.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

// How much a printout shows: 1 the subject; 2 every field and the
// extensions; 3 also the public key's debug description.
enum fwCertHerrorDetails : int { fwCERT_SUBJECT_ONLY = 1, fwCERT_ALL_FIELDS = 2, fwCERT_WITH_KEY = 3 };

class fwCert_imp : public fwSigned_imp {
public:
    fwCert_imp() = default;
    ~fwCert_imp() override;

    // Made by the first PubKey call; atomic, as threads sharing the
    // certificate may ask at once.
    std::atomic<fwPubKey *> pub_key{nullptr};
    int version = 0;
    fwAsnInt *serial = nullptr;
    fwDN *issuer = nullptr;
    fwDN *subject = nullptr;
    long not_before = 0;
    long not_after = 0;
    int sign_alg = 0;            // FW_PK_ALG_RSA or FW_PK_ALG_ECDSA
    int sign_md = 0;             // fw_md_type, or 3 for none
    fwExtensionsList extensions; // through the certificate parser table
};

class fwCert : public fwSigned {
public:
    // Decodes a certificate from DER or PEM; test OK() and Error().
    fwCert(const unsigned char *buffer, unsigned length);
    // The certificate the TLS library has decoded already: its DER is kept
    // and its fields read from decoded, which is not decoded again. The
    // same certificate as from that DER; test OK() and Error().
    explicit fwCert(X509 *decoded);

    int Version() const { return imp()->version; }
    long notBefore() const { return imp()->not_before; }
    long notAfter() const { return imp()->not_after; }
    const fwDN *Issuer() const { return imp()->issuer; }
    const fwDN *Subject() const { return imp()->subject; }
    const fwAsnInt *SerialNum() const { return imp()->serial; }
    // 0 with the serial as a 32-bit value; -1 when there is none or it takes
    // more than four content octets.
    int SerialNum(int &out) const;
    int signatureSignAlgorithm() const { return imp()->sign_alg; }
    int signatureHashAlgorithm() const { return imp()->sign_md; }

    // The public key, owned by the certificate and made once; null on
    // failure (the error is then recorded).
    fwPubKey *PubKey();

    int IsCritical(const fwAsnOid *oid) const { return imp()->extensions.IsCritical(oid); }
    fwExtension *GetExt(const fwAsnOid *oid) const { return imp()->extensions.Find(oid); }
    const fwExtensionsList &Extensions() const { return imp()->extensions; }
    fwAuthorityInfoAccess *AuthInfoAccess() const;
    fwExtKeyID *AuthorityKeyId() const;
    fwExtKeyID *SubjectKeyId() const;
    fwExtKeyUsage *ExtKeyUsage() const;
    fwKeyUsage *KeyUsage() const;
    fwBasicConstraint *GetBasicConstraint() const;
    const fwGeneralNames *DistPoints() const;
    const fwGeneralNames *AltNames() const;
    // 1 when there is no key-usage extension, else whether the bit is set.
    int HasKeyUsage(fwKeyUsageType bit) const;

    // The same DER.
    bool operator==(const fwCert &other) const;

    void Sprint(FwStream *stream, fwCertHerrorDetails level, int indent);
    void Fprint(FILE *file, fwCertHerrorDetails level, int indent);
    void Herror(fwCertHerrorDetails level);

private:
    fwCert_imp *imp() const { return static_cast<fwCert_imp *>(imp_); }
    void decode();
    void read_fields(X509 *x);
};

// A new certificate, the caller's, or null for no bytes or one that is not
// OK.
fwCert *fwCert_Decode(const char *buffer, int length);
void fwCert_Save(fwCert *cert);
void fwCert_Free(fwCert *cert);
const fwDN *fwCert_GetSubject(const fwCert *cert);

// Whether a key-algorithm identifier is one the library reads as RSA or as
// ECDSA.
bool isSupportedSignatureAlgorithm(const fwAsnOid &oid);
// The curve number of raw ECDSA parameters: a named-curve OBJECT IDENTIFIER
// (tag, one length byte, contents) of P-256, P-384 or P-521; 0 otherwise.
int ECDSA_parameters_to_NID(const unsigned char *params, int len);

// Printouts of raw buffers: the certificate at level 3, or its error text;
// "empty buf" first for a length of 0.
void fwCert_Sprint_certbuf(FwStream *stream, const char *buffer, int length, int indent);
void fwCert_Fprint_certbuf(FILE *file, const char *buffer, int length, int indent);
void fwCert_Herror_buf(const char *buffer, int length);
