// The templates of the Name and its printed form.
#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/internal/asn1_debug.h"
#include "cert/asn1/internal/fwasn_items.h"
#include "cert/asn1/internal/fwasn_print.h"

bool fwASN_Name::Accept(const FWASN_NAME *name)
{
    for (int i = 0; i < sk_FWASN_RDN_num(name); ++i) {
        if (sk_FWASN_ATV_num(sk_FWASN_RDN_value(name, i)) == 0) {
            ASN_DEBUG("Name::BDecContent: attempt to decoded RDN Content failed");
            return false;
        }
    }
    return true;
}

void fwASN_Name::PrintValue(fwAsnPrinter &out, int indent) const
{
    fwasn__print_name(out, v_, indent);
}

// The templates stand last: their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWASN_ATV) = {
    ASN1_SIMPLE(FWASN_ATV, type, ASN1_OBJECT),
    ASN1_SIMPLE(FWASN_ATV, value, FWASN_ATTRVAL),
} ASN1_SEQUENCE_END(FWASN_ATV)

// Without ASN1_TFLG_SET_ORDER the encoder sorts a copy of each SET's
// encodings and leaves the stack in its order.
ASN1_ITEM_TEMPLATE(FWASN_RDN) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, RDN, FWASN_ATV)
ASN1_ITEM_TEMPLATE_END(FWASN_RDN)

ASN1_ITEM_TEMPLATE(FWASN_NAME) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, RDNSequence, FWASN_RDN)
ASN1_ITEM_TEMPLATE_END(FWASN_NAME)
