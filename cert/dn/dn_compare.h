// Equality of attribute values, RDNs and names, and the root-side test.
// Each answers 0 when either argument is null.
#pragma once

#include <openssl/asn1.h>

#include <string>
#include <vector>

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

// One attribute of a name read for equality tests: its OID's bytes and its
// value in the form the value test compares.
struct fwDN_match_attr {
    std::string oid;
    bool usable = false; // the value has a text or hex form
    int hex = 0;
    int type = -1;     // the value's ASN.1 type, which hex values compare too
    std::string value; // the folded text, or a hex value's bytes
};

// A name read once for many equality tests, so that each test compares
// without parsing or allocating.
struct fwDN_match {
    bool parsed = false; // the text parsed into a name
    bool legal = false;  // and has a non-empty text form, as fwDN_IsLegalDN
    std::vector<std::vector<fwDN_match_attr>> rdns;
};

// Reads text (null allowed) into out.
void fwDN_match_read(const char *text, fwDN_match &out);
// The answer of fwDN_cmp_strings for the two texts read: 1 when both parsed
// into equal names, else 0.
int fwDN_match_equal(const fwDN_match &a, const fwDN_match &b);
