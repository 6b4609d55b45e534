// The optional version INTEGER that a to-be-signed certificate and a
// to-be-signed CRL carry.
#pragma once

#include <openssl/asn1.h>

// Puts the encoded version number (0 for version 1) into the optional field,
// freeing what it held; 0 leaves the field out, since the default's only DER
// form is its absence. 0, or -1 when the INTEGER cannot be made.
int sign__set_tbs_version(ASN1_INTEGER **field, int version);
