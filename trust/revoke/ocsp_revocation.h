// Revocation checking by OCSP: one request per chain level, posted through
// the registered OCSP fetcher to every responder address of the level; the
// replies come back through fwFetchOCSP_cb on the event loop. A pending
// check ends in exactly one call of its result callback.
//
// The fetcher never holds a pointer into the check: it is handed a token
// id, and a reply for an id that is no longer pending (the level timed out,
// or every reply of it already came) is dropped.
#pragma once

#include <cstdint>

#include "base/util/hvBinBuf.h"
#include "cert/gn/fwgn.h"
#include "cert/x509/fwCerts.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

// The id of one level's pending request; 0 is never handed out.
typedef uint64_t fwOCSP_token;

// What a fetcher calls, on the check's event loop, once for each request it
// posted: the reply bytes and their length (below 1 when no reply could be
// had) and the request's token. 0, or -1 for a token that is not pending.
typedef int (*fwFetchOCSP_reply)(const unsigned char *reply, long len, fwOCSP_token token);

// An OCSP fetcher: its opaque, the responder address (a URI general name),
// flags (0), the DER request (borrowed for the call), the reply function
// and the token. fwFetcher_STARTED when the request was posted; the reply
// function is then called once for it (a call made inside the start call is
// handled on the next loop turn).
typedef fwFetcher_stat (*fwOCSPFetcher)(void *opaque, const fwGeneralName *url, int flags,
                                        const hvBinBuf *request, fwFetchOCSP_reply reply, fwOCSP_token token);

// Sets the one OCSP fetcher slot; a second call replaces the fetcher held.
// mask is kept with it.
void fwOCSP_add_fetcher(fwOCSPFetcher fetcher, void *opaque, unsigned mask);
// Empties the slot.
void fwOCSP_free_fetchers();

// A process-wide list of OCSP servers (borrowed: it must outlive its use)
// that replaces every root CA's own list in checks started while it is
// set; null or fwOCSP_unsetServers clears it.
void fwOCSP_setServers(const fwPKObjects *servers);
void fwOCSP_unsetServers();

// Checks every certificate of chain below its top against the OCSP
// responders of root (or of the global list, else each certificate's
// Authority Information Access). 0 when nothing is to be asked (a chain of
// one certificate), -1 when the answer comes through callback, or a
// failure code (-1000 without a fetcher, a chain, a root CA or a callback;
// -974 without responder address; -969 when a request could not be
// posted; an error of the request's making), with *level (when given) the
// level concerned. timeout_ms > 0 ends a level still unanswered after that
// many milliseconds with -989. env null is the default environment;
// replies and time-outs run on its loop. params is not consulted.
int fwOCSP_getRevocationState(fwRootCA *root, const fwCerts *chain, int *level, const ValidateParams *params,
                              fwValidation_cb callback, void *opaque, int timeout_ms, fwd_env *env);

// The reply function handed to the fetcher.
int fwFetchOCSP_cb(const unsigned char *reply, long len, fwOCSP_token token);

// The scheduled time-out of one level's request (opaque is the token id).
void fwOCSPValRev_timeout(void *opaque);

// Whether a good reply with these update times (null for absent) is fresh
// at now. The freshness window, 7200 s at start, becomes the reply's
// update interval (at least 7200 s) and keeps it for the next reply.
bool isReplyTimeRecent(long now, const long *this_update, const long *next_update);
