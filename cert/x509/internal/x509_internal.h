// What the certificate sources share.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_value.h"

#define X509_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// A whole certificate as a value for the signed-object decoder.
class fwx509__Certificate : public fwAsnValue<fwx509__Certificate, X509> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "Certificate";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(X509); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// The curve number of an EC key's algorithm parameters (their encoding
// through ECDSA_parameters_to_NID); 0 without a supported named curve.
int fwx509__curve_of(const X509_ALGOR *algor);

// The indent prefix of printouts: as many tabs as indent, at most 127.
std::string fwx509__prefix(int indent);
