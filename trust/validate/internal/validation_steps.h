// The steps of a chain validation: path, signatures, name constraints.
// Each checks one thing only, and a chain that passes one of them alone is
// not validated: callers run them through
// fwValidateChain (trust/validate/validate_chain.h), which runs every step
// it is asked for in the one order, so that none can be left out.
//
// A chain is ordered from the end-entity certificate at index 0 upward
// (path_validate.h); a failure names its level through the level
// out-parameter, and success leaves it at -1.
#pragma once

#include "cert/x509/fwCerts.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

// The dates of every certificate at the validation clock's now, and for
// each issuer along the chain its CA properties (basic constraints, key
// usage, path length) and the name link to its subordinate. The expiry
// gets the smallest notAfter seen. Issuers other than a self-issued top
// must be CAs: basicConstraints with cA true (or a version-1 certificate)
// and keyCertSign whenever they carry a key usage.
int fwValidatePath(const fwCerts *chain, int *level, long *expiry, const ValidateParams &params);
// The same with the default settings.
int fwValidatePath(const fwCerts *chain, int *level, long *expiry);
// Whether each certificate below the top verifies with the key of the one
// above it: -1000 for a missing certificate, -993 for a bad signature. The
// top's own signature is the root CA's business and is not checked.
int fwValidateSignatures(const fwCerts *chain, int *level);
// Whether cert's subject lies under a directory name of root's name
// constraints: 0 when it does or root has none, -987 when it does not,
// -1000 for no root or a certificate without a subject.
int fwValidateNameConstraints(const fwRootCA *root, const fwCert *cert);
