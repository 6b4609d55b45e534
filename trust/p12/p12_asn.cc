// The templates of the outer PKCS#12 structures.
#include "trust/p12/internal/p12_asn.h"

// Templates of the DER forms; their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(P12_MACDATA) = {
    ASN1_SIMPLE(P12_MACDATA, mac, X509_SIG),
    ASN1_SIMPLE(P12_MACDATA, salt, ASN1_OCTET_STRING),
    ASN1_OPT(P12_MACDATA, iterations, ASN1_INTEGER),
} ASN1_SEQUENCE_END(P12_MACDATA)

ASN1_SEQUENCE(P12_PFX) = {
    ASN1_SIMPLE(P12_PFX, version, ASN1_INTEGER),
    ASN1_SIMPLE(P12_PFX, authsafe, PKCS7),
    ASN1_OPT(P12_PFX, macdata, P12_MACDATA),
} ASN1_SEQUENCE_END(P12_PFX)
// clang-format on

IMPLEMENT_ASN1_FUNCTIONS(P12_MACDATA)
IMPLEMENT_ASN1_FUNCTIONS(P12_PFX)

void *p12__d2i_whole(const ASN1_ITEM *item, const unsigned char *der, long len)
{
    if (!der || len < 1)
        return nullptr;
    const unsigned char *p = der;
    ASN1_VALUE *value = ASN1_item_d2i(nullptr, &p, len, item);
    // Bytes after the value would be outside what the MAC or the caller
    // looked at: the whole input must be the value.
    if (value && p != der + len) {
        // The value's type is known here only by its item, which frees it.
        ASN1_item_free(value, item);
        return nullptr;
    }
    return value;
}
