// DN helpers on plain texts and buffers, as the secure channel calls them.
// Texts are NUL-terminated; output buffers belong to the caller.
#pragma once

#include "cert/dn/fwdn.h"

// 1 when the text parses into a DN with a non-empty text form.
int fwDN_IsLegalDN(const char *text);
// out = rdn + "," + dn, normalised; 0, or -1 when an argument is missing,
// either text is not a legal DN or the result does not fit in size.
int fwDN_add_CN(const char *dn, const char *rdn, char *out, int size);
// out = dn without its most specific RDN when that holds a commonName; 0,
// or -1 when the text is not a DN, nothing remains or it does not fit.
int fwDN_remove_CN(const char *dn, char *out, int size);
int fwDN_CN_from_string(const char *text, char *out, int size);
int fwDN_OU_from_string(const char *text, char *out, int size);
// 1 when both texts are DNs of equal names, else 0.
int fwDN_cmp_strings(const char *a, const char *b);
// 1 when the DN of suffix is the root-side part of the DN of text; 0
// otherwise; -1 for a missing text.
int fwDN_contains_suffix(const char *text, const char *suffix);
const char *fwDN_GetStr(const fwDN *dn);
void fwDN_Free(fwDN *dn);
// A new DN of the DER, or null.
fwDN *fwDN_DER_Decode(const unsigned char *der, int len);
// The self-test: parses each argument and prints its Name, its text, and
// the same for the text read back; with two arguments, whether they are
// equal. 0.
int testdn_cmain(int argc, char **argv);
