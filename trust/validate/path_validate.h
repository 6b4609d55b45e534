// Checks of single certificates and what a chain's dates give: the dates
// of one certificate against its grace periods, the black list and
// unhandled critical extensions; the earliest expiry of a chain. A chain
// is validated (path, signatures, name constraints, revocation) in one
// call, fwValidateChain (trust/validate/validate_chain.h).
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
// The smallest notAfter among the decoded certificates of the chain; -1
// for none.
long fwGetChainExpiration(const fwCerts *chain);
