// Deciding whether a certificate of a chain is revoked, level by level,
// from the CRL cache and its fetchers (or, for root CAs that use OCSP, from
// the OCSP responders), and collecting the CRLs of a chain. Either may
// complete later on the event loop: a pending check (result -1) ends in
// exactly one call of its callback, carrying the final result, a revocation
// found on the way, or a time-out (-989).
//
// Levels are chain indexes (0 the end-entity certificate); the pending
// levels of a check are bits of a 32-bit mask, so a chain may hold at most
// kRevocationMaxChain certificates.
//
// These are the entries callers outside the layer use. The step a chain
// validation runs (an answer from the CRL cache with what it lacked
// fetched in the same call), the states of pending checks and collections
// and their completions are the layer's own:
// trust/revoke/internal/revocation_step.h.
#pragma once

#include "cert/crl/fwCRLs.h"
#include "cert/x509/fwCerts.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

constexpr int kRevocationMaxChain = 31;

// 0 not revoked (*expiry: until when the answer holds, -1 unknown), -1
// pending (the callback brings the answer), or a failure code with *level
// set to the level it refers to. Without a callback nothing is fetched.
// certificateIsCA is the end-entity certificate's CA flag; params null
// means the defaults; env null the default environment. A time-out of 0 or
// less schedules none. level and expiry may be null.
int fwValidateRevocation_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                           int *level, long *expiry, const ValidateParams *params, fwValidation_cb callback,
                           void *opaque, int timeout_ms);
// The same on the default environment; env is not used.
int fwValidateRevocation(fwRootCA *root, const fwCerts *chain, int certificateIsCA, int *level, long *expiry,
                         const ValidateParams *params, fwValidation_cb callback, void *opaque, int timeout_ms,
                         fwd_env *env);

// Whether rc says only that no usable CRL was had (none found, fetched, or
// in date): a gap in the revocation data rather than a verdict on the
// chain.
bool fwValidateRevocation_Shortfall(int rc);

// Checks whose answer always comes through the callback, on a later turn of
// the loop: -1, or -1000 without a callback. With CRL mode 2 a check that
// has to fetch first answers -9866 at level 0, then its final result.
int fwValidateRevocationA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                            const ValidateParams *params, fwValidation_cb callback, void *opaque,
                            int timeout_ms);
int fwValidateRevocationA(fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                          const ValidateParams *params, fwValidation_cb callback, void *opaque,
                          int timeout_ms);

// Calls the callback with these values and a null message on the next turn
// of env's loop: -1, or -1000 without a callback. The chain is not kept.
int CallBackfwValidateRevocation(const fwCerts *chain, int result, int level, long expiry,
                                 fwValidation_cb callback, void *opaque, fwd_env *env);

// The callback of a CRL collection: result, a message (always null), level,
// the CRLs collected (borrowed for the call) and the opaque.
typedef void (*fwFetchCRLChain_done)(int result, const char *text, int level, fwCRLs *crls, void *opaque);

// Appends the CRL of every level of the chain to crls (retained): 0, -1
// pending (the callback gets the list then), or a failure code with *level
// set. A failing level does not stop the others.
int fwFetchCRLChain_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA,
                      int *level, fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params,
                      int timeout_ms);
int fwFetchCRLChain(fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA, int *level,
                    fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params,
                    int timeout_ms);
// Collections whose answer always comes through the callback on a later
// turn: -1, or -1000 without a callback.
int fwFetchCRLChainA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                       fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params,
                       int timeout_ms);
int fwFetchCRLChainA(fwRootCA *root, const fwCerts *chain, int certificateIsCA, fwFetchCRLChain_done callback,
                     void *opaque, const ValidateParams *params, int timeout_ms);
// A collection first without CRL grace periods, then, when that pass
// fails later, with the caller's parameters. On the default environment.
int fwFetchCRLChain_no_grace(fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA,
                             int *level, fwFetchCRLChain_done callback, void *opaque,
                             const ValidateParams *params, int timeout_ms);
