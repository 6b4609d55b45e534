// The look-up of the signature-algorithm table by the TLS library's object,
// for the signing sources that hold a decoded AlgorithmIdentifier.
#pragma once

#include <openssl/asn1.h>

// The digest type of the first row whose identifier equals oid, or
// FW_SIGN_NO_DIGEST (null too).
int sign__md_of(const ASN1_OBJECT *oid);
