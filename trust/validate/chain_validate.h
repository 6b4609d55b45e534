// Validating a presented chain against a trusted root CA in one call: the
// path, the signatures, the end entity's name constraints and revocation,
// in that order, the first failing step giving the result. CRLs that came
// with the chain go into the temporary CRL cache first, and a failure's
// long text into the caller's buffer. Each is a form of fwValidateChain
// (validate_chain.h) over its options, for callers that pass them one by
// one.
#pragma once

#include "cert/crl/fwCRLs.h"
#include "cert/x509/fwCerts.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_chain.h"

// 0, -1 (revocation data is being fetched; the callback brings the final
// result), or a failure code with *level the level it refers to (-1 on
// success). With a text buffer, a failure's long text is left there (empty
// otherwise). path_expiry and rev_expiry get the path's and the revocation
// answer's expiry; any out-parameter may be null. env null is the default
// environment, params null the defaults.
int fwCert_ValCerts_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                      long *path_expiry, long *rev_expiry, const ValidateParams *params, char *text,
                      int text_len, int *level, fwValidation_cb callback, void *opaque, int steps);
int fwCert_ValCerts(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                    long *rev_expiry, const ValidateParams *params, char *text, int text_len, int *level,
                    fwValidation_cb callback, void *opaque, int steps);
// The same with the answer always through the callback on a later turn of
// the loop: -1, or -1000 without a callback.
int fwCert_ValCertsA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                       long *path_expiry, const ValidateParams *params, fwValidation_cb callback,
                       void *opaque, int steps);
int fwCert_ValCertsA(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                     const ValidateParams *params, fwValidation_cb callback, void *opaque, int steps);

// Puts every CRL of the list into the temporary CRL cache under the
// time-out code; the number of CRLs taken.
int fwCert_PushCRLs(const fwCRLs *crls, const ValidateParams *params, int timeout_code);
