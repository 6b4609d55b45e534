// The TLS library's INTEGER, OBJECT IDENTIFIER and OCTET STRING as values
// with the operations of every ASN.1 type.
#pragma once

#include <openssl/asn1t.h>

#include "cert/asn1/fwasn_value.h"

class fwAsnInt : public fwAsnValue<fwAsnInt, ASN1_INTEGER> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwAsnInt";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(ASN1_INTEGER); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
};

class fwAsnOid : public fwAsnValue<fwAsnOid, ASN1_OBJECT> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwAsnOid";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(ASN1_OBJECT); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;

    // Equal values (not the same object); false when either has none.
    bool operator==(const fwAsnOid &other) const;
    bool operator!=(const fwAsnOid &other) const { return !(*this == other); }
    bool Is(const ASN1_OBJECT *oid) const;
    // The value from dotted decimal text (OBJ_txt2obj in numeric form); false
    // when the text is not an OID.
    bool SetDotted(const char *dotted);
};

class fwAsnOcts : public fwAsnValue<fwAsnOcts, ASN1_OCTET_STRING> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwAsnOcts";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(ASN1_OCTET_STRING); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
};
