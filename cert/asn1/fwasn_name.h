// The X.501 Name as the library holds it: an RDNSequence of its own, not the
// TLS library's X509_NAME, so that every AttributeValue alternative decodes
// (OCTET STRING and OID values too) and encoding is always DER (each SET in
// order of its encodings) while memory keeps the order read or parsed.
//
//   AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value AttributeValue }
//   RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
//   RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
#pragma once

#include <openssl/asn1t.h>
#include <openssl/safestack.h>

#include "cert/asn1/fwasn_value.h"

struct FWASN_ATV {
    ASN1_OBJECT *type;
    ASN1_TYPE *value; // one of the AttributeValue alternatives
};

DEFINE_STACK_OF(FWASN_ATV)
typedef STACK_OF(FWASN_ATV) FWASN_RDN;
DEFINE_STACK_OF(FWASN_RDN)
typedef STACK_OF(FWASN_RDN) FWASN_NAME;

DECLARE_ASN1_ITEM(FWASN_ATV)
DECLARE_ASN1_ITEM(FWASN_RDN)
DECLARE_ASN1_ITEM(FWASN_NAME)

class fwASN_Name : public fwAsnValue<fwASN_Name, FWASN_NAME> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "Name";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_NAME); }
    // Decoded RDNs hold at least one attribute.
    bool Accept(const FWASN_NAME *name);
    void PrintValue(fwAsnPrinter &out, int indent) const override;

    int Count() const { return v_ ? sk_FWASN_RDN_num(v_) : 0; }
    FWASN_RDN *Rdn(int i) const { return v_ ? sk_FWASN_RDN_value(v_, i) : nullptr; }
};
