// Fetching revocation lists: the fetcher registry, the searches, the hook
// over several distribution points and the completion of a fetch.
#include "trust/revoke/fwFetchCRL.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/debug/debug_gate.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/diskcache/fwca_crl_number.h"

// REVOKE_DEBUG writes a debug line through level 0 of the gate, and REVOKE_ERROR writes an error
// line through level 1.
#define REVOKE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define REVOKE_ERROR(...) TD_ERROR_LINE(1, __VA_ARGS__)

namespace {

// This is the capacity of the registry. fwCRLCache_add_fetcher logs a debug line and drops any
// registration past this count.
constexpr int kMaxFetchers = 10;

// One registration holds the start function, the opaque handed back as its first argument, and the
// validation-type bits it serves.
struct FetcherEntry {
    fwCRLFetcher fetcher;
    void *opaque;
    // fwFetchCRL_do_fetch compares this against root->ValidationType(). For example, mask 6 with
    // type 2 is tried (6 & 2 = 2), mask 1 with type 2 is skipped, and mask 4 with type 4 is still
    // skipped unless root->CaType() is 3.
    unsigned mask;
};

// Created on the first registration, as the library has no start-up hook
// for it.
struct FetcherRegistry {
    FetcherEntry entries[kMaxFetchers];
    int count = 0;
};
// This is null until the first registration and again after fwCRLCache_free_fetchers.
// fwFetchCRL_do_fetch treats null like an empty registry and starts nothing.
FetcherRegistry *g_fetchers = nullptr;

// Returns a malloc'd copy that its owner releases with free, as the destructor does for root_name.
// Null stays null.
char *copy_text(const char *text)
{
    return text != nullptr ? strdup(text) : nullptr;
}

} // namespace

fwCRL_asearch::fwCRL_asearch(fwGeneralName *dp_, fwCert *cert_, fwCert *issuer_, fwRootCA *root_,
                             const ValidateParams &params_, int certificateIsCA_, const char *root_name_,
                             fwFetchCRL_done done_, void *opaque_, int prefetch_)
    : dp(dp_), cert(fwSharePKobj(cert_)), issuer(fwSharePKobj(issuer_)), root(fwSharePKobj(root_)),
      params(params_), certificateIsCA(certificateIsCA_), root_name(copy_text(root_name_)), done(done_),
      opaque(opaque_), prefetch(prefetch_)
{}

// dp is deep-copied so that each copy's destructor deletes only its own name. tries and
// forced_prefetch carry over as well.
fwCRL_asearch::fwCRL_asearch(const fwCRL_asearch &o)
    : dp(o.dp != nullptr ? new fwGeneralName(*o.dp) : nullptr), cert(fwSharePKobj(o.cert.get())),
      issuer(fwSharePKobj(o.issuer.get())), root(fwSharePKobj(o.root.get())), params(o.params),
      certificateIsCA(o.certificateIsCA), root_name(copy_text(o.root_name)), done(o.done), opaque(o.opaque),
      prefetch(o.prefetch), forced_prefetch(o.forced_prefetch), tries(o.tries)
{}

// Frees the two members the search owns outright: the distribution point taken over in the
// constructor and the copied root name.
fwCRL_asearch::~fwCRL_asearch()
{
    delete dp;
    free(root_name);
}

void fwCRLCache_add_fetcher(fwCRLFetcher fetcher, void *opaque, unsigned mask)
{
    // The registry is created on first use, so registering is the only step needed before
    // fetching.
    if (g_fetchers == nullptr)
        g_fetchers = new FetcherRegistry;
    if (g_fetchers->count >= kMaxFetchers) {
        REVOKE_DEBUG("fwCRLCache_add_fetcher:Internal error: exceeded maximum size of fetchers.");
        return;
    }
    // Entries are tried in registration order, so an earlier fetcher that accepts a search is used
    // before any later one.
    g_fetchers->entries[g_fetchers->count++] = FetcherEntry{fetcher, opaque, mask};
}

void fwCRLCache_free_fetchers()
{
    // Drops every registration. A later fwCRLCache_add_fetcher starts again from an empty
    // registry.
    delete g_fetchers;
    g_fetchers = nullptr;
}

int fwFetchCRL_do_fetch(fwGeneralName *dp, fwCert *cert, fwCert *issuer, int certificateIsCA, fwRootCA *root,
                        const char *root_name, fwFetchCRL_done done, void *opaque,
                        const ValidateParams &params, int prefetch)
{
    static const char fn[] = "fwFetchCRL_do_fetch";
    // dp is handed over even on this path, so it is deleted here before returning 0.
    if (g_fetchers == nullptr || g_fetchers->count == 0) {
        REVOKE_DEBUG("%s: No CRL fetchers defined", fn);
        delete dp;
        return 0;
    }
    // dp may be null, and the type is then logged as fwGN_INVALID.
    int dp_type = dp != nullptr ? dp->GetType() : fwGN_INVALID;
    // When allocation fails, 0 is returned instead of throwing. The search has not taken dp yet,
    // so it is deleted here.
    auto *search = new (std::nothrow)
        fwCRL_asearch(dp, cert, issuer, root, params, certificateIsCA, root_name, done, opaque, prefetch);
    if (search == nullptr) {
        REVOKE_ERROR("%s: Failed to allocate memory fwCRL_asearch", fn);
        delete dp;
        return 0;
    }
    unsigned val_type = root->ValidationType();
    for (int i = 0; i < g_fetchers->count; ++i) {
        const FetcherEntry &entry = g_fetchers->entries[i];
        if ((entry.mask & val_type) == 0 || (entry.mask == 4 && root->CaType() != 3))
            continue;
        // A fetcher that took the search owns it from here: it may already
        // have completed (and freed it) inside this call.
        if (entry.fetcher(entry.opaque, search->dp, certificateIsCA, fwFetchCRL_cb, search) ==
            fwFetcher_STARTED)
            return 3;
    }
    // Every fetcher refused or was filtered out. The search, and its dp with it, is freed, and
    // done is never called for it.
    REVOKE_DEBUG("%s: can't fetch DP of type %d", fn, dp_type);
    delete search;
    return 0;
}

// Each search of a hook ends here exactly once, and the decrement balances the increment made
// before its start call. The first success is delivered at once. A failure reaches the caller only
// when it leaves nothing pending and no answer was given; while starting, it is stored for the
// starter instead.
void fwCRL_Hook_cb(int result, fwCRL *crl, long expiry, void *opaque)
{
    static const char fn[] = "fwCRL_Hook_cb";
    auto *hook = static_cast<fwCRL_HookFetch *>(opaque);
    if (hook == nullptr) {
        REVOKE_DEBUG("%s: Error, no opaque", fn);
        return;
    }
    --hook->pending;
    if (result != 0) {
        // Example with two distribution points: the first fails while the second is still pending,
        // so it is dropped. If the second then fails after starting is over, its own result and
        // CRL go to done.
        if (hook->pending > 0) {
            REVOKE_DEBUG(
                "%s: Fetch failed (error %d), but we have %d more ongoing fetch(es). Abandoning this fetch.",
                fn, result, hook->pending);
        } else if (hook->answered) {
            REVOKE_DEBUG(
                "%s: Fetch failed (error %d), but we already got a good answer. Abandoning this fetch.", fn,
                result);
        } else if (hook->starting) {
            // More searches may still start; the starter delivers this one
            // if none does.
            hook->failed = true;
            hook->failure = result;
            // The CRL is retained because a completion's CRL is borrowed only for the call, and
            // the starter delivers it later.
            hook->failure_crl = fwSharePKobj(crl);
        } else {
            REVOKE_DEBUG(
                "%s: Fetch Failed (error %d), and this was the last fetch. This fetch will be processed.", fn,
                result);
            hook->done(result, crl, expiry, hook->opaque);
        }
    } else if (!hook->answered) {
        REVOKE_DEBUG("%s: first successful fetch. This fetch will be processed.", fn);
        hook->answered = true;
        // failed is cleared so that the starter does not also deliver a stored failure after this
        // success.
        hook->failed = false;
        hook->done(result, crl, expiry, hook->opaque);
    } else {
        REVOKE_DEBUG("%s: fetch was successful, but already have a good answer. Abandoning this fetch.", fn);
    }
    // While starting is set, revoke__fetch_lacking frees the hook itself. This keeps a fetcher
    // that answers inside its start call from freeing the hook under the loop.
    if (hook->pending <= 0 && !hook->starting) {
        if (hook->pending < 0)
            REVOKE_DEBUG("%s: Warning. negative reference count", fn);
        delete hook;
    }
}

// Only the first distribution point of type DN or URI decides the result: number 0 gives 1, while
// any other number or an unparsable name gives 0. Points of other types are skipped, and 0 is
// returned when none qualifies.
int Is_ICAdpContainsCRL0(const fwGeneralNames *dps)
{
    static const char fn[] = "Is_ICAdpContainsCRL0";
    for (int i = 0; dps != nullptr && i < dps->Count(); ++i) {
        const fwGeneralName *dp = dps->Get(i);
        int number = 0;
        int rc;
        fwString text = dp->GetStr();
        if (dp->GetType() == fwGN_DN) {
            rc = fwca_DN_to_crl_number(text.getstr(), &number);
            if (rc != 0) {
                REVOKE_DEBUG("%s: Bad DN, cannot find crl number in the DN. DN: %s", fn, text.getstr());
                return 0;
            }
        } else if (dp->GetType() == fwGN_URI) {
            rc = fwca_URI_to_crl_number(text.getstr(), &number);
            if (rc != 0) {
                REVOKE_DEBUG("%s: Bad URI, cannot find crl number in URI. URI: %s", fn, text.getstr());
                return 0;
            }
        } else {
            REVOKE_DEBUG("%s: dp's type is not DN nor URI. Cannot find crl number.will try next dp.", fn);
            continue;
        }
        if (number == 0) {
            REVOKE_DEBUG("%s: DN points to the general (sic) CRL. DN: %s", fn, text.getstr());
            return 1;
        }
        REVOKE_DEBUG("%s: DN points to CRL number %d. DN: %s", fn, number, text.getstr());
        return 0;
    }
    REVOKE_DEBUG("%s: could not find crl number in dps.", fn);
    return 0;
}
