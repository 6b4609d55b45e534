// The templates behind the library's own CHOICE types and the raw ANY, for
// the sources of the ASN.1 folder.
#pragma once

#include <openssl/asn1t.h>

// One alternative of a CHOICE chosen by the universal tag of the value; the
// index in its table is the alternative's number.
struct fwasn__alt {
    int tag; // -1 for a number that belongs to no alternative
    const char *name;
};

struct fwasn__choice {
    const fwasn__alt *alts;
    int count;
};

extern const fwasn__choice fwasn__attrval_choice;
extern const fwasn__choice fwasn__principal_choice;

// The number of the alternative that the tag chooses, or -1.
int fwasn__choice_number(const fwasn__choice &choice, int tag);

// AttributeValue and PrincipalName: an ANY (ASN1_TYPE) that takes only the
// universal tags of its alternatives, primitive or constructed.
DECLARE_ASN1_ITEM(FWASN_ATTRVAL)
DECLARE_ASN1_ITEM(FWASN_PRINCIPAL)
// An ANY held as the complete encoding it was read from (tag, length and
// content), written back byte for byte: an ASN1_STRING of those bytes.
DECLARE_ASN1_ITEM(FWASN_RAWANY)
