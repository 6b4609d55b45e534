// Equality of attribute values, RDNs and names, and the root-side test.
// Each answers 0 when either argument is null.
#pragma once

#include <openssl/asn1.h>

#include "cert/asn1/fwasn_name.h"

// Text values are equal when they match without regard to case, blanks at
// their ends and the length of runs of blanks (whatever their string
// types); values shown in hex when their alternatives, lengths and bytes
// are equal. Values compare by their lengths and bytes.
int fwAttrValEqual(const ASN1_TYPE *a, const ASN1_TYPE *b);
// The same number of attributes, each of x matched in y by OID and value.
int fwAsn_RdnEqual(const FWASN_RDN *x, const FWASN_RDN *y);
// 1 when p is the root-side part of n (the empty name is of every name).
int fwASN_NameSub(const FWASN_NAME *n, const FWASN_NAME *p);
// The same number of RDNs and fwASN_NameSub.
int fwASN_NameEqual(const FWASN_NAME *n, const FWASN_NAME *p);
