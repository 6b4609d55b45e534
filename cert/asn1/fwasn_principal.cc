// The PrincipalName CHOICE.
#include "cert/asn1/fwasn_principal.h"
#include "cert/asn1/internal/fwasn_items.h"
#include "cert/asn1/internal/fwasn_print.h"
#include "crypto/util/ossl_owner.h"

// Replace and Release call this after every change of value, so choiceId follows the ANY's tag;
// with no value left, the previous number stays.
void fwASN_PrincipalName::Changed()
{
    if (v_)
        choiceId = fwasn__choice_number(fwasn__principal_choice, v_->type);
}

void fwASN_PrincipalName::PrintValue(fwAsnPrinter &out, int indent) const
{
    fwasn__print_choice(out, fwasn__principal_choice, choiceId, v_, indent);
}

// Frees the value but keeps the chosen number, so the object prints its alternative as void and
// BEnc writes nothing, returning 0.
void fwASN_PrincipalName::Clean()
{
    int chosen = choiceId;
    Replace(nullptr);
    choiceId = chosen;
}

// The copy is retagged to the alternative's tag, so the ANY and the string agree. A null value or
// a failed allocation still ends with no value and choiceId set to number.
void fwASN_PrincipalName::set_string(int number, const ASN1_STRING *value)
{
    OsslPtr<ASN1_STRING> copy(value ? ASN1_STRING_dup(value) : nullptr);
    ASN1_TYPE *t = copy ? ASN1_TYPE_new() : nullptr;
    if (t) {
        int tag = fwasn__principal_choice.alts[number].tag;
        copy->type = tag;
        ASN1_TYPE_set(t, tag, copy.release()); // the ANY holds the string now
    }
    Replace(t);
    // Replace has already run Changed; setting the number afterwards makes it stand even when t is
    // null.
    choiceId = number;
}

void fwASN_PrincipalName::Set_ia5String(const ASN1_STRING *value)
{
    set_string(ia5StringCid, value);
}

void fwASN_PrincipalName::Set_utf8String(const ASN1_STRING *value)
{
    set_string(utf8StringCid, value);
}

// Reads the string member of the ANY's union, which both alternatives fill.
int fwASN_PrincipalName::Len() const
{
    return v_ ? ASN1_STRING_length(v_->value.asn1_string) : 0;
}

const char *fwASN_PrincipalName::GetBuf() const
{
    return v_ ? reinterpret_cast<const char *>(ASN1_STRING_get0_data(v_->value.asn1_string)) : nullptr;
}
