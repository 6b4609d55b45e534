// What the CRL sources share.
#pragma once

#include <openssl/x509.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_value.h"

#define CRL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// A whole CertificateList as a value for the signed-object decoder.
class fwcrl__CertificateList : public fwAsnValue<fwcrl__CertificateList, X509_CRL> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "CertificateList";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(X509_CRL); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};
