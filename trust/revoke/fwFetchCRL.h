// Obtaining the revocation list that covers a certificate: from the memory
// caches, else asynchronously through registered fetchers (one search per
// distribution point), else from the CRL store on disk. Every CRL a fetcher
// delivers is checked before it is cached and handed on. A pending search
// ends in exactly one call of its completion callback.
#pragma once

#include "cert/crl/fwCRLs.h"
#include "cert/gn/fwgn.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"

// The completion of a search: result (0 or a validation code), the CRL or
// null (borrowed for the call; retain it to keep it), the expiry in seconds
// since 1970 (-1 none), and the caller's opaque.
typedef void (*fwFetchCRL_done)(int result, fwCRL *crl, long expiry, void *opaque);

class fwCRL_asearch;

// What a fetcher calls with the CRLs it got (or null), its search and
// whether this is its last call. True while it should go on calling; false
// once the search is finished and freed.
typedef bool (*fwFetchCRL_cb_t)(fwCRLs *crls, fwCRL_asearch *search, bool last);

// What a fetcher's start call answers; only fwFetcher_STARTED takes the
// search.
enum fwFetcher_stat : int {
    fwFetcher_STARTED = 0,
    fwFetcher_REFUSED = 1,
};

// A fetcher: its opaque, the distribution point, the certificate's CA
// flag, the completion function and the search it hands back to it.
typedef fwFetcher_stat (*fwCRLFetcher)(void *opaque, const fwGeneralName *dp, int certificateIsCA,
                                       fwFetchCRL_cb_t done, fwCRL_asearch *search);

// One pending search.
class fwCRL_asearch {
public:
    // Takes over dp (may be null); takes a reference of its own on the
    // certificates and the root CA; copies the parameters and the root CA's
    // name.
    fwCRL_asearch(fwGeneralName *dp, fwCert *cert, fwCert *issuer, fwRootCA *root,
                  const ValidateParams &params, int certificateIsCA, const char *root_name,
                  fwFetchCRL_done done, void *opaque, int prefetch);
    // Copies every field, sharing the counted objects and copying the rest
    // it owns.
    fwCRL_asearch(const fwCRL_asearch &other);
    fwCRL_asearch &operator=(const fwCRL_asearch &) = delete;
    ~fwCRL_asearch();

    fwGeneralName *dp;
    fwPKobjPtr<fwCert> cert;
    fwPKobjPtr<fwCert> issuer;
    fwPKobjPtr<fwRootCA> root;
    ValidateParams params;
    int certificateIsCA;
    char *root_name;
    fwFetchCRL_done done;
    void *opaque;
    int prefetch;
    int forced_prefetch = 0;
    int tries = 1;
};

// Shared by the searches of one request over several distribution points:
// the first good answer, or the failure of the last one, reaches the
// caller.
struct fwCRL_HookFetch {
    void *opaque = nullptr;
    fwFetchCRL_done done = nullptr;
    int pending = 0;
    bool answered = false;
    // While the searches are being started, a failure that leaves nothing
    // pending is kept here and delivered once starting is over, so that a
    // fetcher answering inside its start call cannot free the hook under
    // the starter.
    bool starting = false;
    bool failed = false;
    int failure = 0;
    fwPKobjPtr<fwCRL> failure_crl; // the failure's CRL, if any
};

// Registers a fetcher for the root CAs whose validation type shares a bit
// with mask (a mask of exactly 4 also needs CA type 3). At most 10; more
// are ignored.
void fwCRLCache_add_fetcher(fwCRLFetcher fetcher, void *opaque, unsigned mask);
void fwCRLCache_free_fetchers();

// 1: found, *crl (with a reference of the caller's own, release it with
// fwFreeCRL) and *expiry are set; 3: fetching started, done will be called
// exactly once; 0: not found, *reason holds the validation code. env null
// is the default environment; fetchers run only there.
int fwFetchCRL_e_With_Reason(fwd_env *env, fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA,
                             fwCert *issuer, fwRootCA *root, const ValidateParams *params,
                             fwFetchCRL_done done, void *opaque, int *reason);
int fwFetchCRL_e(fwd_env *env, fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA, fwCert *issuer,
                 fwRootCA *root, const ValidateParams *params, fwFetchCRL_done done, void *opaque);
int fwFetchCRL(fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA, fwCert *issuer, fwRootCA *root,
               const ValidateParams *params, fwFetchCRL_done done, void *opaque);

// Starts one search for dp (handed over, freed when nothing starts). 3
// started, 0 not.
int fwFetchCRL_do_fetch(fwGeneralName *dp, fwCert *cert, fwCert *issuer, int certificateIsCA, fwRootCA *root,
                        const char *root_name, fwFetchCRL_done done, void *opaque,
                        const ValidateParams &params, int prefetch);

// The completion of each search of a hook (opaque is the hook).
void fwCRL_Hook_cb(int result, fwCRL *crl, long expiry, void *opaque);

// The completion function handed to fetchers.
bool fwFetchCRL_cb(fwCRLs *crls, fwCRL_asearch *search, bool last);

// For a root CA of CA type 3: 1 when the distribution points name the
// internal CA's general list (number 0), so the lookup by issuer name is
// allowed; 0 otherwise.
int Is_ICAdpContainsCRL0(const fwGeneralNames *dps);
