// The AttributeValue CHOICE.
#include "cert/asn1/fwasn_attrval.h"
#include "cert/asn1/internal/fwasn_items.h"
#include "cert/asn1/internal/fwasn_print.h"
#include "crypto/util/ossl_owner.h"

fwASN_AttributeValue::fwASN_AttributeValue(const ASN1_TYPE *value) : fwAsnValue(value), choiceId(-1)
{
    // Sets choiceId from the tag of the value now held.
    Changed();
}

void fwASN_AttributeValue::Changed()
{
    // With no value held choiceId stays as it was; otherwise the table lookup gives the index,
    // e.g. a V_ASN1_UTF8STRING value gives 3, and a tag not in the table gives -1.
    if (v_)
        choiceId = fwasn__choice_number(fwasn__attrval_choice, v_->type);
}

void fwASN_AttributeValue::PrintValue(fwAsnPrinter &out, int indent) const
{
    fwasn__print_choice(out, fwasn__attrval_choice, choiceId, v_, indent);
}

void fwASN_AttributeValue::Clean()
{
    // choiceId is saved before Replace and written back after it, so the alternative's number
    // outlives the released value.
    int chosen = choiceId;
    Replace(nullptr);
    choiceId = chosen;
}

void fwASN_AttributeValue::set_string(int number, const ASN1_STRING *value)
{
    // A null value leaves copy and t null, so Replace(nullptr) empties the value while choiceId
    // still names the alternative.
    OsslPtr<ASN1_STRING> copy(value ? ASN1_STRING_dup(value) : nullptr);
    ASN1_TYPE *t = copy ? ASN1_TYPE_new() : nullptr;
    if (t) {
        // The string's own type must be that of the alternative for DER.
        int tag = fwasn__attrval_choice.alts[number].tag;
        // For example a string typed V_ASN1_PRINTABLESTRING given to Set_utf8String is retagged
        // V_ASN1_UTF8STRING, so it encodes and prints as utf8String.
        copy->type = tag;
        ASN1_TYPE_set(t, tag, copy.release()); // the ANY holds the string now
    }
    Replace(t);
    // choiceId is set even when the copy or allocation failed, in which case no value is held.
    choiceId = number;
}

void fwASN_AttributeValue::Set_teletexString(const ASN1_STRING *value)
{
    set_string(teletexStringCid, value);
}

void fwASN_AttributeValue::Set_printableString(const ASN1_STRING *value)
{
    set_string(printableStringCid, value);
}

void fwASN_AttributeValue::Set_universalString(const ASN1_STRING *value)
{
    set_string(universalStringCid, value);
}

void fwASN_AttributeValue::Set_utf8String(const ASN1_STRING *value)
{
    set_string(utf8StringCid, value);
}

void fwASN_AttributeValue::Set_bmpString(const ASN1_STRING *value)
{
    set_string(bmpStringCid, value);
}

void fwASN_AttributeValue::Set_ia5String(const ASN1_STRING *value)
{
    set_string(ia5StringCid, value);
}

void fwASN_AttributeValue::Set_octetString(const ASN1_STRING *value)
{
    set_string(octetStringCid, value);
}

void fwASN_AttributeValue::Set_bitString(const ASN1_BIT_STRING *value)
{
    set_string(bitStringCid, value);
}

// Extensions are held as their encoding, as an ANY holds a SEQUENCE.
void fwASN_AttributeValue::Set_extensions(const X509_EXTENSIONS *value)
{
    unsigned char *encoded = nullptr;
    // i2d allocates the encoding and der holds it until the string takes it; a null value keeps
    // len at -1, so nothing is built.
    int len = value ? i2d_X509_EXTENSIONS(value, &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    OsslPtr<ASN1_STRING> seq(len > 0 ? ASN1_STRING_type_new(V_ASN1_SEQUENCE) : nullptr);
    ASN1_TYPE *t = seq ? ASN1_TYPE_new() : nullptr;
    if (t) {
        // The string takes the encoding over, and the ANY the string.
        ASN1_STRING_set0(seq.get(), der.release(), len);
        ASN1_TYPE_set(t, V_ASN1_SEQUENCE, seq.release());
    }
    Replace(t);
    // As with the strings, the extensions alternative is chosen even when no value could be built.
    choiceId = extensionsCid;
}

void fwASN_AttributeValue::Set_identifier(const ASN1_OBJECT *value)
{
    // A null value or a failed copy chooses the identifier alternative with no value held.
    OsslPtr<ASN1_OBJECT> copy(value ? OBJ_dup(value) : nullptr);
    ASN1_TYPE *t = copy ? ASN1_TYPE_new() : nullptr;
    if (t)
        ASN1_TYPE_set(t, V_ASN1_OBJECT, copy.release()); // the ANY holds the identifier now
    Replace(t);
    choiceId = identifierCid;
}
