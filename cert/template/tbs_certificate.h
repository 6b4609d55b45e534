// TBSCertificate of RFC 5280 as a value of the library: the TLS library
// keeps its own opaque, reachable only through a whole certificate.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/fwasn_value.h"

struct FWX509_VALIDITY {
    ASN1_TIME *notBefore;
    ASN1_TIME *notAfter;
};

struct FWX509_TBS {
    ASN1_INTEGER *version; // [0] EXPLICIT, left out for version 1
    ASN1_INTEGER *serialNumber;
    X509_ALGOR *signature;
    FWASN_NAME *issuer;
    FWX509_VALIDITY *validity;
    FWASN_NAME *subject;
    X509_PUBKEY *key;
    STACK_OF(X509_EXTENSION) * extensions; // [3] EXPLICIT
};

DECLARE_ASN1_ITEM(FWX509_VALIDITY)
DECLARE_ASN1_ITEM(FWX509_TBS)

class fwASN_TBSCertificate : public fwAsnValue<fwASN_TBSCertificate, FWX509_TBS> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "TBSCertificate";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWX509_TBS); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};
