// Validation of certificates and chains: the dates of one certificate
// against its grace periods, the black list and unhandled critical
// extensions; the CA properties, names and signatures along a chain; the
// name constraints of a trusted root CA.
//
// A chain is ordered from the end-entity certificate at index 0 upward:
// the certificate at index i+1 issued the one at index i, and the top
// index holds the one the root CA issued (or the root's own certificate).
// The index of a certificate is its level; a failure names its level
// through the level out-parameter, and success leaves it at -1.
#pragma once

#include "cert/x509/fwCerts.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

// The result code of one certificate at now (seconds since 1970): -1000
// for no certificate or one that did not decode, -1002 on the black list,
// -997 with an unhandled critical extension, -999 before its notBefore
// less the start grace, -998 after its notAfter plus the end grace, else 0.
int fwValidateCert(const fwCert *cert, long now, const ValidateParams &params);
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
// The smallest notAfter among the decoded certificates of the chain; -1
// for none.
long fwGetChainExpiration(const fwCerts *chain);
