// The typed extensions: each handle reaches its own implementation.
#pragma once

#include <openssl/x509v3.h>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/ext/fwExtension.h"
#include "cert/gn/fwgn.h"
#include "crypto/pk/fwPubKey.h"

// The key-usage bits, numbered as in the BIT STRING.
enum fwKeyUsageType : int {
    digitalSignature = 0,
    nonRepudiation = 1,
    keyEncipherment = 2,
    dataEncipherment = 3,
    keyAgreement = 4,
    keyCertSign = 5,
    cRLSign = 6,
    encipherOnly = 7,
    decipherOnly = 8,
};

// The extended purposes; 0 and 10 have no purpose OID.
enum fwExtKeyUsageType : int {
    fwEKU_BAD = 0,
    fwEKU_SERVER_AUTH = 1,
    fwEKU_CLIENT_AUTH = 2,
    fwEKU_CODE_SIGNING = 3,
    fwEKU_EMAIL_PROTECTION = 4,
    fwEKU_IPSEC_END_SYSTEM = 5,
    fwEKU_IPSEC_TUNNEL = 6,
    fwEKU_IPSEC_USER = 7,
    fwEKU_TIME_STAMPING = 8,
    fwEKU_SMART_CARD_LOGON = 9,
    fwEKU_LAST = 10,
};

enum KeyIdType : int { fwKEYID_AUTHORITY = 1, fwKEYID_SUBJECT = 2 };
enum e_DeviceDataType : int { DEVICE_ID = 0, DEVICE_TYPE = 1, DEVICE_NAME = 2 };

// The display names the composers check.
extern const char kExtNameSubjectAltNames[]; // "Subject Alternate names"
extern const char kExtNameCRLDistPoints[];   // "CRL distribution Points"

class fwBasicConstraint_imp;
class fwBasicConstraint : public fwExtension {
public:
    fwBasicConstraint(int isCA, int pathLen);
    fwBasicConstraint(const fwBasicConstraint &other);
    int IsCA() const;
    // -1 when there is no limit.
    int PathLen() const;

private:
    fwBasicConstraint_imp *imp() const;
};

class fwKeyUsage_imp;
class fwKeyUsage : public fwExtension {
public:
    // A bit string as long as the highest listed bit plus one.
    fwKeyUsage(int count, const fwKeyUsageType *bits);
    explicit fwKeyUsage(const ASN1_BIT_STRING *bits);
    fwKeyUsage(const fwKeyUsage &other);
    const ASN1_BIT_STRING *KeyUsageBits() const;
    int HasUsage(int bit) const;
    static const char *KeyusageStr(int bit);

private:
    fwKeyUsage_imp *imp() const;
};

class fwExtKeyUsage_imp;
class fwExtKeyUsage : public fwExtension {
public:
    // The OIDs of purposes 1 to 9 in the given order; others are skipped.
    fwExtKeyUsage(int count, const fwExtKeyUsageType *purposes);
    explicit fwExtKeyUsage(const EXTENDED_KEY_USAGE *value);
    fwExtKeyUsage(const fwExtKeyUsage &other);
    int HasUsage(int purpose) const;
    static const char *ExtKeyusageStr(int purpose);
    const EXTENDED_KEY_USAGE *ExtKeyUsage_2_ASN() const;
    void Herror(const char *title) const;
    using fwExtension::Herror;

private:
    fwExtKeyUsage_imp *imp() const;
};

class fwExtGN_imp;
class fwExtGN : public fwExtension {
public:
    // name is a static text: kExtNameSubjectAltNames or kExtNameCRLDistPoints.
    fwExtGN(const char *name, const fwGeneralNames *names);
    fwExtGN(const char *name, const GENERAL_NAMES *names);
    const fwGeneralNames *Names() const;
    void Add(const fwGeneralName *name);
    // Appends the held names of kinds 1, 2, 4, 6, 7 and 8 to names.
    void AsnNames(GENERAL_NAMES *names) const;

private:
    fwExtGN_imp *imp() const;
};

class fwExtKeyID_imp;
class fwExtKeyID : public fwExtension {
public:
    // A subject key identifier holding the octets (none: empty).
    explicit fwExtKeyID(const ASN1_OCTET_STRING *octets);
    // An authority key identifier with the fields present in value.
    explicit fwExtKeyID(const AUTHORITY_KEYID *value);
    // The SHA-1 digest of the key's public DER.
    fwExtKeyID(KeyIdType kind, fwPubKey &key);
    KeyIdType KIdType() const;
    const hvBinBuf *KIdBuf() const;
    const fwGeneralNames *KIdGNs() const;
    const fwAsnInt *KIdSN() const;

private:
    fwExtKeyID_imp *imp() const;
};

class fwAuthorityInfoAccess_imp;
class fwAuthorityInfoAccess : public fwExtension {
public:
    explicit fwAuthorityInfoAccess(const AUTHORITY_INFO_ACCESS *value);
    fwAuthorityInfoAccess(const fwAuthorityInfoAccess &other);
    const AUTHORITY_INFO_ACCESS *AuthorityInfoAccess() const;
    // Adds the location of every description with that method to out, an
    // "http://" put in front of a text that does not begin with it.
    void GetAccessByID(const fwAsnOid &method, fwGeneralNames &out) const;

private:
    fwAuthorityInfoAccess_imp *imp() const;
};

class fwExtDeviceData_imp;
class fwExtDeviceData : public fwExtension {
public:
    fwExtDeviceData(const ASN1_UTF8STRING *value, e_DeviceDataType kind);
    fwExtDeviceData(const fwString *value, e_DeviceDataType kind);
    const ASN1_UTF8STRING *getAsAsn1Utf8String() const;
    fwString getAsFwString() const;
    e_DeviceDataType Kind() const;
    // The OID of the kind; null for another kind.
    const fwAsnOid *GetOid() const;

private:
    fwExtDeviceData_imp *imp() const;
};
