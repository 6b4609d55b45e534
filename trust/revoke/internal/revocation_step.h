// The revocation step as the layer runs it: the step of a chain validation
// that answers from the CRL cache and fetches what the cache lacked in the
// same call, the start of a fetch for a list the cache was asked for
// already, and the states and completions of pending checks and
// collections. Callers outside the layer check revocation through
// revocation_check.h or validate a chain through validate_chain.h.
#pragma once

#include <cstdint>

#include "cert/crl/fwCRLs.h"
#include "cert/x509/fwCerts.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwRootCA.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/fwValidationStat.h"

// The revocation step of a validation. With fetched null, what
// fwValidateRevocation_e answers. With fetched set, the result is what the
// CRL cache holds now, each level looked up once and nothing fetched for
// it; when that leaves the answer open (a list missing or out of date) and
// there is a callback, the lists the cache lacked are fetched in the same
// call, and *fetched gets the answer with them (-1 while the callback has
// yet to bring it). Otherwise *fetched is the result itself.
int revoke__step(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA, int *level,
                 long *expiry, const ValidateParams *params, fwValidation_cb callback, void *opaque,
                 int timeout_ms, int *fetched);

// Starts fetching the list of cert, which the cache was asked for already
// and lacked, as fwFetchCRL_e_With_Reason does after its lookup: 3
// started (done will be called exactly once), 0 not. Fetchers run only on
// the default environment.
int revoke__fetch_lacking(fwd_env *env, fwCert *cert, int certificateIsCA, fwCert *issuer, fwRootCA *root,
                          const ValidateParams &params, fwFetchCRL_done done, void *opaque);

// The completion of one level's CRL search (token: a
// fwValidationStat_opaque, freed here).
void fwValRev_cb(int reason, fwCRL *crl, long expiry, void *token);
// The time-out of a pending check (opaque: its fwValidationStat).
void fwValRev_timeout(void *opaque);
// The lowest pending level below both the top index and 4; 0 for none.
int FirstRemaining(const fwValidationStat *stat);

// The state of one pending collection of a chain's CRLs.
class fwFetchCRLsStat {
public:
    // A copy of crls (null for none) retaining its CRLs.
    fwFetchCRLsStat(const fwCRLs *crls, fwFetchCRLChain_done callback, void *opaque, fwd_env *env);
    fwFetchCRLsStat(const fwFetchCRLsStat &) = delete;
    fwFetchCRLsStat &operator=(const fwFetchCRLsStat &) = delete;
    ~fwFetchCRLsStat();

    fwCRLs *crls;
    uint32_t pending = 0; // bit i set while level i's CRL is fetched
    void *opaque;
    fwFetchCRLChain_done callback; // null once answered or cancelled
    int rc = 0;
    int level = -1;
    fwd_env *env;          // where the time-out runs
    bool starting = false; // while the levels' searches are being started
    // The caller's list while starting: a search that completes inside its
    // start call adds its CRL there too, as one found at once.
    fwCRLs *caller_crls = nullptr;
    bool timer = false; // a time-out is scheduled
};

// The completion of the first pass of fwFetchCRLChain_no_grace.
void fwFetchCrlChain_no_grace_cb(int result, const char *text, int level, fwCRLs *crls, void *opaque);

// The completion of one level's search of a collection (token freed here).
void fwFetchCRLChain_cb(int reason, fwCRL *crl, long expiry, void *token);
// The time-out of a pending collection (opaque: its fwFetchCRLsStat).
void fwFetchCRLChain_timeout(void *opaque);
