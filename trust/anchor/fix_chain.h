// Anchoring a received chain at a root CA of a key holder: dropping the
// peer's copy of a root certificate, cutting a chain that runs past a
// trusted CA and extending a short chain with the local key's own chain.
// The chain should be sorted (end entity first); it is edited in place.
#pragma once

#include <cstddef>

#include "cert/x509/fwCerts.h"
#include "trust/holder/fwKeyHolder.h"

// Adds certificates to a chain that anchoring could not place; negative on
// failure.
typedef int (*fwCert_SubCAFunc)(fwCerts &chain);

// One anchoring pass: the root CA at which the chain is anchored
// (borrowed), the chain then ending in that CA's own certificate; null when
// there is none.
fwRootCA *fwCert_FixChain_do(fwCerts *chain, fwKeyHolder *holder);
// One pass, and when it finds nothing and the chain is not one self-signed
// certificate, the sub-CA function, a sort and a second pass.
fwRootCA *fwCert_FixChain(fwCerts &chain, fwKeyHolder &holder);
fwRootCA *fwCert_FixChainC(fwCerts *chain, fwKeyHolder *holder);
// Sets the process-wide sub-CA function (null: none).
void fwCert_SetSubCAFunc(fwCert_SubCAFunc func);

// Sorts and anchors the chain; when the root CA asks for it, copies the
// common name of the end entity's subject into name and the subject's text
// into dn (each cut to fit, NUL-terminated): 1. 0 when the root CA does not
// ask; -1 on bad input or failure.
int fwCert_UseCN2FetchUser(fwCerts *chain, fwKeyHolder *holder, char *name, int name_size, char *dn,
                           int dn_size);
// Sorts and anchors the chain; when the root CA is an enterprise CA, copies
// the end entity's principal name into buf (cut to fit, NUL-terminated): 1.
// 0 when the root CA is not one; -1 on bad input or failure.
int fwCert_IsMsEnterprise(fwCerts *chain, fwKeyHolder *holder, char *buf, int size);
