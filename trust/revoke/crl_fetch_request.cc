// Answering a request for the CRL of a certificate, and completing the
// searches that fetchers run for it.
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/debug/debug_gate.h"
#include "crypto/md/hv_md.h"
#include "runtime/product/hvfile.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/prefetch/fwPrefetchHandOver.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/revoke/internal/revocation_step.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_clock.h"

#define REVOKE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Increments the statistics field chosen by pointer to member. Nothing happens when
// fwCRLCache__stats() returns null.
void count(int fwCRLCache_stats::*counter)
{
    if (fwCRLCache_stats *stats = fwCRLCache__stats())
        ++(stats->*counter);
}

// Example: expiry 1000 with nextUpdate 800 gives 800. A nextUpdate of 0 or 1200 keeps 1000.
long earlier_next_update(long expiry, const fwCRL *crl)
{
    long next = crl->nextUpdate();
    return next > 0 && next < expiry ? next : expiry;
}

// Writes the CRL's DER for the web server to "extender/MyCRL/<MD5 of the
// certificate's DER in hex>.crl" in the product's "conf" directory.
void write_crl_to_web(const fwCRL *crl, const fwCert *cert)
{
    static const char fn[] = "fwFetchCRL_cb";
    unsigned char md5[16];
    if (hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), md5, sizeof md5, FW_MD_MD5) !=
        static_cast<int>(sizeof md5)) {
        REVOKE_DEBUG("%s: cannot name the web file: the digest failed", fn);
        return;
    }
    // 15 prefix characters, 32 hex digits, 4 for ".crl" and the terminator make 52, which fits the
    // 64-byte buffer.
    char name[64] = "extender/MyCRL/";
    size_t at = strlen(name);
    for (unsigned char byte : md5) {
        snprintf(name + at, sizeof name - at, "%02x", byte);
        at += 2;
    }
    snprintf(name + at, sizeof name - at, ".crl");
    FILE *file = fwopenfile(name, "conf", "wb");
    if (file == nullptr) {
        REVOKE_DEBUG("%s: Could not open file %s", fn, name);
        return;
    }
    REVOKE_DEBUG("%s: Writing CRL to web server", fn);
    // A short write is only logged, and the file is still closed.
    if (fwrite(crl->GetBuf(), 1, crl->BufLen(), file) != crl->BufLen())
        REVOKE_DEBUG("%s: Could not write file %s", fn, name);
    fclose(file);
}

// Ends a search that found nothing usable: destroys it, then tells the
// caller.
bool fail_search(fwCRL_asearch *search, int reason, fwCRL *crl)
{
    // done and opaque are read out first because the search is deleted before the callback runs.
    // Returning false tells the fetcher the search is gone.
    fwFetchCRL_done done = search->done;
    void *opaque = search->opaque;
    delete search;
    done(reason, crl, -1, opaque);
    return false;
}

} // namespace

// A fetcher may call this several times per search. true asks it to keep delivering. false means
// the search has been freed or handed to the prefetch list, and the fetcher must not use it again.
bool fwFetchCRL_cb(fwCRLs *crls, fwCRL_asearch *search, bool last)
{
    static const char fn[] = "fwFetchCRL_cb";
    if (search == nullptr) {
        REVOKE_DEBUG("%s: Internal error, no opaque.", fn);
        // Without a search there is nothing to complete, so the fetcher is told to go on only if
        // more calls were coming anyway.
        return !last;
    }
    fwCRLs *list = crls;
    std::unique_ptr<fwCRLs> stored;
    long stored_expiry = 0;
    int crl_timeout = search->root->CrlTimeout();
    if (list == nullptr || list->Count() == 0) {
        // An empty delivery before the last one is ignored. Only the last empty one falls back to
        // the on-disk store.
        if (!last) {
            REVOKE_DEBUG("%s: Fetch failed - but waiting for more", fn);
            return true;
        }
        long now = fwValidate_Now();
        if (crl_timeout == 0) {
            REVOKE_DEBUG("%s: crl cache is disabled ==> don't search in FDB", fn);
        } else if (search->prefetch) {
            // A prefetch keeps the cache fresh; an old stored copy does not.
        } else if (now <= 0) {
            REVOKE_DEBUG("%s: wrong time", fn);
        } else {
            REVOKE_DEBUG("%s: Fetch failed, try to find in FDB", fn);
            fwPKobjPtr<fwCRL> stored_crl =
                fwCRLCache__db().Get(search->dp, search->root_name, now, &stored_expiry);
            if (stored_crl != nullptr) {
                REVOKE_DEBUG("%s: found in FDB: now %u, timeout %u=%s", fn, static_cast<unsigned>(now),
                             static_cast<unsigned>(stored_expiry), "stored expiry");
                // stored owns the one-element list and list points at it, so the loop below treats
                // a stored copy like a fetched one.
                stored = std::make_unique<fwCRLs>(1);
                stored->Add(stored_crl.release()); // the list holds it now
                list = stored.get();
            } else {
                REVOKE_DEBUG("%s: not found in FDB", fn);
            }
        }
        // No fallback applied or none was found, so the search ends as not retrieved.
        if (stored == nullptr) {
            REVOKE_DEBUG("%s: Fetch failed", fn);
            return fail_search(search, fwVALIDATE_CRL_NOT_RETRIEVED, nullptr);
        }
    }

    // This remembers the last CRL that matched the certificate but failed validity. A final
    // failure then reports its reason and CRL instead of a plain not-retrieved.
    fwCRL *kept = nullptr;
    int kept_reason = fwVALIDATE_CRL_NOT_RETRIEVED;
    // The first CRL that passes the extension, match and validity checks ends the search. Each
    // later one is never looked at.
    for (int i = 0; i < list->Size(); ++i) {
        fwCRL *crl = list->Get(i);
        if (crl == nullptr)
            continue;
        if (crl->UnhandledCritExt() != nullptr) {
            REVOKE_DEBUG("%s: CRL contain unhandled extension", fn);
            continue;
        }
        if (!fwCRL_good_for_cert(crl, search->cert.get(), search->issuer.get(), search->certificateIsCA))
            continue;
        int validity = fwCRL_CRLisValid(crl, search->params);
        if (validity != 0) {
            REVOKE_DEBUG("fwFetchCRL_cb: crl not valid now");
            kept = crl;
            kept_reason = fwCRLCache_ValidityReason(validity);
            continue;
        }

        REVOKE_DEBUG("%s: Good CRL, successful fetch.", fn);
        if (search->params.Write_crl_to_web() != 0)
            write_crl_to_web(crl, search->cert.get());
        else
            REVOKE_DEBUG("%s: This CRL need not be written to the web", fn);
        if (search->dp == nullptr) {
            REVOKE_DEBUG("%s: invalid dp, CRL is not cached.", fn);
        } else {
            // With a stored copy, the cache gets its remaining life instead of the root's timeout.
            // For example, stored_expiry = now + 300 gives 300, and a past expiry gives 0.
            int code = crl_timeout;
            if (stored != nullptr) {
                long left = stored_expiry - fwValidate_Now();
                code = left > 0 ? static_cast<int>(left) : 0;
            }
            fwCRLCache_Put(crl, search->dp, search->root_name, search->params, code);
        }
        count(search->prefetch ? &fwCRLCache_stats::prefetch_successful_async_fetch
                               : &fwCRLCache_stats::successful_async_fetch);
        // The expiry is the cache timeout from now, cut to the CRL's nextUpdate when that comes
        // sooner.
        long expiry = earlier_next_update(fwValidate_Now() + fwCRLCache_GetTimeout(), crl);
        // These are copied because the search may be deleted or handed over on the next line.
        fwFetchCRL_done done = search->done;
        void *opaque = search->opaque;
        // The search either waits in the prefetch list to fetch this CRL
        // again before it runs out, or is done with.
        if (!fwPrefetch_HandOver(search, crl)) {
            if (crl_timeout == 0)
                REVOKE_DEBUG("%s: crl cache is disabled ==> no prefetch", fn);
            delete search;
        }
        // The CRL stays alive through the callback: the list (the fetcher's
        // or the stored copy's) holds it until this call returns.
        done(0, crl, expiry, opaque);
        fwCRLCache_PrintStatistics();
        return false;
    }

    REVOKE_DEBUG("%s: No crl matched", fn);
    // When fetched lists matched nothing, the code waits for the fetcher's later calls. A stored
    // copy is used only on the last call, so that case ends here.
    if (!last && stored == nullptr)
        return true;
    return fail_search(search, kept_reason, kept);
}

int fwFetchCRL_e_With_Reason(fwd_env *env, fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA,
                             fwCert *issuer, fwRootCA *root, const ValidateParams *params,
                             fwFetchCRL_done done, void *opaque, int *reason)
{
    static const char fn[] = "fwFetchCRL_e_With_Reason";
    // Missing required pointers give 0 without touching *crl or *reason.
    if (cert == nullptr || issuer == nullptr || root == nullptr || crl == nullptr || reason == nullptr)
        return 0;
    *crl = nullptr;
    // With null params, a default ValidateParams is used for the lookup and any fetch.
    ValidateParams copy = params != nullptr ? ValidateParams(*params) : ValidateParams();
    *reason = fwVALIDATE_CRL_NOT_RETRIEVED;
    count(&fwCRLCache_stats::searches);
    const char *subject = cert->Subject() != nullptr ? cert->Subject()->GetStr() : nullptr;
    REVOKE_DEBUG("%s: fetching crl for certificate dn: %s", fn, subject != nullptr ? subject : "");

    // A distribution point forced on the root CA replaces the certificate's own points, both for
    // the cache lookup and for fetching.
    const fwGeneralNames *dps = root->ForcedCrlDp();
    if (dps != nullptr)
        REVOKE_DEBUG("%s: CRL Distribution Point is forced", fn);
    else
        dps = cert->DistPoints();
    int ndps = dps != nullptr ? dps->Count() : 0;

    // For CA type 3, a changed CRL generation empties the whole cache before the lookup.
    if (root->CaType() == 3 && fwCRLCache_GenerationChanged()) {
        REVOKE_DEBUG("%s: CRLs were updated. Purging Cache", fn);
        fwCRLCache_Flush();
    }

    const char *root_name = root->Name();
    int crl_timeout = root->CrlTimeout();
    fwGeneralName issuer_name(cert->Issuer());
    // A zero timeout disables the cache, so the code goes straight to fetching.
    if (crl_timeout != 0) {
        fwCRL *hit = nullptr;
        long hit_expiry = -1;
        // Points are tried in order until one hits. *reason keeps the last specific reason a miss
        // gave.
        for (int i = 0; i < ndps && hit == nullptr; ++i) {
            int why = fwVALIDATE_CRL_NOT_RETRIEVED;
            hit = fwCRLCache_Get_from_dp(dps->Get(i), cert, issuer, certificateIsCA, root_name, crl_timeout,
                                         copy, &hit_expiry, &why);
            if (hit == nullptr && why != fwVALIDATE_CRL_NOT_RETRIEVED)
                *reason = why;
        }
        // The lookup by issuer name is skipped only for CA type 3 with distribution points that do
        // not name list number 0. For example, type 3 with point number 5 gives false, while
        // number 0 or no points gives true.
        bool by_issuer = !(root->CaType() == 3 && ndps > 0 && !Is_ICAdpContainsCRL0(dps));
        if (hit == nullptr && by_issuer) {
            int why = fwVALIDATE_CRL_NOT_RETRIEVED;
            hit = fwCRLCache_Get_from_dp(&issuer_name, cert, issuer, certificateIsCA, root_name, crl_timeout,
                                         copy, &hit_expiry, &why);
            if (hit == nullptr && why != fwVALIDATE_CRL_NOT_RETRIEVED)
                *reason = why;
        }
        if (hit != nullptr) {
            *crl = hit;
            if (expiry != nullptr)
                *expiry = earlier_next_update(hit_expiry, hit);
            return 1;
        }
    }

    // A miss is counted also when the cache was disabled and never consulted.
    count(&fwCRLCache_stats::misses);
    REVOKE_DEBUG("%s: CRL was not found in cache. Will fetch it async. ", fn);
    // Without a callback, the call stays synchronous and answers 0 with *reason set.
    if (done == nullptr)
        return 0;
    return revoke__fetch_lacking(env, cert, certificateIsCA, issuer, root, copy, done, opaque);
}

// Starts one search per distribution point, all sharing a hook. If none starts, or there are no
// points, a single search by issuer name reports straight to the caller's done.
int revoke__fetch_lacking(fwd_env *env, fwCert *cert, int certificateIsCA, fwCert *issuer, fwRootCA *root,
                          const ValidateParams &params, fwFetchCRL_done done, void *opaque)
{
    static const char fn[] = "fwFetchCRL_e_With_Reason";
    // A null env means the default environment. Any other env differing from g_env cannot use
    // fetchers.
    if (env != nullptr && env != g_env) {
        REVOKE_DEBUG("%s: FWD_ENV is not g_env, can't use fetchers", fn);
        return 0;
    }
    count(&fwCRLCache_stats::async_searches);

    const fwGeneralNames *dps = root->ForcedCrlDp();
    if (dps == nullptr)
        dps = cert->DistPoints();
    int ndps = dps != nullptr ? dps->Count() : 0;
    const char *root_name = root->Name();
    if (ndps > 0) {
        auto *hook = new fwCRL_HookFetch;
        hook->opaque = opaque;
        hook->done = done;
        // starting holds back the freeing of the hook and the delivery of a lone failure until
        // every start call has returned.
        hook->starting = true;
        int started = 0;
        for (int i = 0; i < ndps; ++i) {
            // Counted before the start call: a fetcher may complete inside
            // it, and the hook must see this search as pending then.
            ++hook->pending;
            if (fwFetchCRL_do_fetch(new fwGeneralName(*dps->Get(i)), cert, issuer, certificateIsCA, root,
                                    root_name, fwCRL_Hook_cb, hook, params, 0) == 3)
                ++started;
            else
                --hook->pending;
        }
        hook->starting = false;
        if (started > 0) {
            // When a stored failure exists and no success came, it is delivered now, so done still
            // runs exactly once.
            if (hook->pending <= 0) {
                // Every search ended inside its start call.
                if (!hook->answered && hook->failed)
                    hook->done(hook->failure, hook->failure_crl.get(), -1, hook->opaque);
                delete hook;
            }
            // 3 is returned even when done already ran inside a start call.
            return 3;
        }
        // No search started, so the unused hook is freed before falling back to the issuer name.
        delete hook;
    }
    return fwFetchCRL_do_fetch(new fwGeneralName(cert->Issuer()), cert, issuer, certificateIsCA, root,
                               root_name, done, opaque, params, 0);
}

int fwFetchCRL_e(fwd_env *env, fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA, fwCert *issuer,
                 fwRootCA *root, const ValidateParams *params, fwFetchCRL_done done, void *opaque)
{
    int reason = 0;
    // Same as fwFetchCRL_e_With_Reason, except that the reason of a 0 answer is discarded.
    return fwFetchCRL_e_With_Reason(env, crl, expiry, cert, certificateIsCA, issuer, root, params, done,
                                    opaque, &reason);
}

int fwFetchCRL(fwCRL **crl, long *expiry, fwCert *cert, int certificateIsCA, fwCert *issuer, fwRootCA *root,
               const ValidateParams *params, fwFetchCRL_done done, void *opaque)
{
    // Always uses the default environment, so fetchers may run.
    return fwFetchCRL_e(g_env, crl, expiry, cert, certificateIsCA, issuer, root, params, done, opaque);
}
