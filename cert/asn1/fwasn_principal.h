// PrincipalName: the value of the user-principal-name other name, an
// untagged CHOICE of 0 ia5String (IA5String) and 2 utf8String (UTF8String);
// the number 1 belongs to no alternative. Without a chosen value it encodes
// as nothing.
#pragma once

#include <openssl/asn1t.h>

#include "cert/asn1/fwasn_value.h"

DECLARE_ASN1_ITEM(FWASN_PRINCIPAL)

class fwASN_PrincipalName : public fwAsnValue<fwASN_PrincipalName, ASN1_TYPE> {
public:
    enum { ia5StringCid = 0, utf8StringCid = 2 };

    fwASN_PrincipalName() : choiceId(-1) {}

    static constexpr const char *kTypeName = "fwASN_PrincipalName";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_PRINCIPAL); }
    static ASN1_TYPE *NewValue() { return nullptr; }
    int EncodeNothing() const { return 0; }
    void Changed();
    void PrintValue(fwAsnPrinter &out, int indent) const override;

    void Clean();
    void Set_ia5String(const ASN1_STRING *value);
    void Set_utf8String(const ASN1_STRING *value);
    // The length and the characters of the chosen string; 0 and null when
    // none is chosen.
    int Len() const;
    const char *GetBuf() const;

    int choiceId;

private:
    void set_string(int number, const ASN1_STRING *value);
};
