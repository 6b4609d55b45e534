// AttributeValue: the value of a DN attribute and of a request attribute, an
// untagged CHOICE chosen by the universal tag of the value (string types in
// primitive or constructed form):
//   0 teletexString, 1 printableString, 2 universalString, 3 utf8String,
//   4 bmpString, 5 ia5String, 6 octetString, 7 bitString,
//   8 extensions (SEQUENCE OF Extension), 9 identifier (OBJECT IDENTIFIER).
// The value is held as the TLS library's ASN1_TYPE of that tag.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "cert/asn1/fwasn_value.h"

DECLARE_ASN1_ITEM(FWASN_ATTRVAL)

class fwASN_AttributeValue : public fwAsnValue<fwASN_AttributeValue, ASN1_TYPE> {
public:
    enum {
        teletexStringCid = 0,
        printableStringCid = 1,
        universalStringCid = 2,
        utf8StringCid = 3,
        bmpStringCid = 4,
        ia5StringCid = 5,
        octetStringCid = 6,
        bitStringCid = 7,
        extensionsCid = 8,
        identifierCid = 9,
    };

    fwASN_AttributeValue() : choiceId(-1) {}
    // A copy of value; a tag outside the CHOICE leaves nothing chosen.
    explicit fwASN_AttributeValue(const ASN1_TYPE *value);

    static constexpr const char *kTypeName = "fwASN_AttributeValue";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_ATTRVAL); }
    static ASN1_TYPE *NewValue() { return nullptr; }
    void Changed();
    void PrintValue(fwAsnPrinter &out, int indent) const override;

    // Releases the chosen value; the alternative's number stays.
    void Clean();
    // Each copies its value into that alternative (null chooses it without
    // a value).
    void Set_teletexString(const ASN1_STRING *value);
    void Set_printableString(const ASN1_STRING *value);
    void Set_universalString(const ASN1_STRING *value);
    void Set_utf8String(const ASN1_STRING *value);
    void Set_bmpString(const ASN1_STRING *value);
    void Set_ia5String(const ASN1_STRING *value);
    void Set_octetString(const ASN1_STRING *value);
    void Set_bitString(const ASN1_BIT_STRING *value);
    void Set_extensions(const X509_EXTENSIONS *value);
    void Set_identifier(const ASN1_OBJECT *value);

    // The chosen alternative, -1 when none is chosen.
    int choiceId;

private:
    void set_string(int number, const ASN1_STRING *value);
};
