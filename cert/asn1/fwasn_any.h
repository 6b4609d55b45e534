// Typed ANY values: an ANY keyed by one of these is decoded as the given
// type; any other ANY is held as its raw encoding.
//   INTEGER 1                                  INTEGER
//   1.2.840.113549.1.7.1 (PKCS#7 data)         OCTET STRING
//   1.2.840.113549.1.9.22.1 (x509Certificate)  OCTET STRING
//   1.2.840.113549.1.9.23.1 (x509Crl)          OCTET STRING
//   1.3.6.1.4.1.311.20.2.3 (UPN)               PrincipalName
#pragma once

#include <openssl/asn1.h>

#include "cert/asn1/fwasn_type.h"

// A new empty value of the type registered for the key, or null.
fwAsnType *fwAsnAny_NewForOid(const ASN1_OBJECT *key);
fwAsnType *fwAsnAny_NewForInt(long key);
// The ANY value decoded as the type registered for the key: a new value, or
// null when nothing is registered or the value is not of that type.
fwAsnType *fwAsnAny_DecodeOid(const ASN1_OBJECT *key, const ASN1_TYPE *value);
