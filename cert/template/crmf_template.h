// The CertTemplate of a CRMF request (RFC 4211) as a value of the library:
// the TLS library has no getters for its key, validity or version.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/fwasn_value.h"

struct FWCRMF_VALIDITY {
    ASN1_TIME *notBefore; // [0] OPTIONAL
    ASN1_TIME *notAfter;  // [1] OPTIONAL
};

struct FWCRMF_CERTTEMPLATE {
    ASN1_INTEGER *version;                 // [0]
    ASN1_INTEGER *serialNumber;            // [1]
    X509_ALGOR *signingAlg;                // [2]
    FWASN_NAME *issuer;                    // [3]
    FWCRMF_VALIDITY *validity;             // [4]
    FWASN_NAME *subject;                   // [5]
    X509_PUBKEY *publicKey;                // [6]
    ASN1_BIT_STRING *issuerUID;            // [7]
    ASN1_BIT_STRING *subjectUID;           // [8]
    STACK_OF(X509_EXTENSION) * extensions; // [9]
};

DECLARE_ASN1_ITEM(FWCRMF_VALIDITY)
DECLARE_ASN1_ITEM(FWCRMF_CERTTEMPLATE)

class fwASN_CertTemplate : public fwAsnValue<fwASN_CertTemplate, FWCRMF_CERTTEMPLATE> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "CertTemplate";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWCRMF_CERTTEMPLATE); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};
