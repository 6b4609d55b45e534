// AlgorithmIdentifier values.
#pragma once

#include <openssl/x509.h>

#include "cert/asn1/fwasn_basic.h"

// A new AlgorithmIdentifier (owned by the caller) of a copy of oid, with a
// copy of params as its parameters, or an ASN.1 NULL when params is null.
// Null when oid has no value or params cannot be encoded.
X509_ALGOR *fw_New_AlgID(const fwAsnOid &oid, const fwAsnType *params);
