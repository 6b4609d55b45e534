// Prefetching: the hand-over of a search that fetched a CRL, the prefetch
// call that decides whether to fetch that CRL again, the completion of that
// fetch with its retries, and the re-anchoring after the trusted CAs
// changed.
//
// A prefetch search S waits in the list for its call; its opaque is a copy
// C of it that lives across the rounds and carries the try counter. The
// call starts a fetch with C as the opaque and destroys S; the fetch's
// completion either ends the prefetching (C destroyed) or schedules a new
// copy of C with C as its opaque.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/debug/debug_gate.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/loop/events.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/fwPrefetchHandOver.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_clock.h"

#define PREFETCH_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define PREFETCH_ERROR(...) TD_ERROR_LINE(1, __VA_ARGS__)

namespace {

// Prefetching of a CRL starts this long before it runs out, when it can.
constexpr long kPrefetchAhead = 7200;
// An unused CRL is looked at again this long before it leaves the cache.
constexpr long kUnusedCheckAhead = 300;

fwString dp_text(const fwCRL_asearch *search)
{
    return search->dp != nullptr ? search->dp->GetStr() : fwString("");
}

const char *text_or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// Schedules the prefetch call of search after seconds and lists it.
void schedule(CRLCache_List *list, fwCRL_asearch *search, long seconds)
{
    long delay = std::min(seconds, kPrefetchMaxDelay);
    T_event_sched_e(g_env, static_cast<int>(delay * 1000), CRL_prefetch, search);
    list->Append(new op_elm(search));
}

void count_prefetch_search()
{
    if (fwCRLCache_stats *stats = fwCRLCache__stats())
        ++stats->prefetch_async_searches;
}

void replace_root(fwCRL_asearch *search, fwRootCA *root)
{
    if (search == nullptr || search->root.get() == root)
        return;
    search->root = fwSharePKobj(root);
    free(search->root_name);
    search->root_name = root->Name() != nullptr ? strdup(root->Name()) : nullptr;
}

void replace_issuer(fwCRL_asearch *search, fwCert *issuer)
{
    if (search == nullptr || search->issuer.get() == issuer)
        return;
    search->issuer = fwSharePKobj(issuer);
}

// The holder's certificate of the search's issuer: the certificate of the
// root CA of that name, else the one of that subject in a key's chain.
fwCert *find_issuer(fwKeyHolder *holder, const fwDN *dn, const char *fn)
{
    fwCertifiedKey *key = holder->CertKeyByCADN(dn);
    if (key != nullptr && key->RootCA() != nullptr && key->RootCA()->Cert() != nullptr) {
        PREFETCH_DEBUG("%s: CA cert found (root)", fn);
        return key->RootCA()->Cert();
    }
    key = holder->CertKeyBySubCA(*dn);
    if (key == nullptr) {
        PREFETCH_DEBUG("%s: CA cert not found", fn);
        return nullptr;
    }
    fwCert *cert = key->Chain().GetBySubjectDN(*dn);
    if (cert == nullptr) {
        PREFETCH_DEBUG("%s: CA cert not found in certKey", fn);
        return nullptr;
    }
    PREFETCH_DEBUG("%s: CA cert found (sub CA)", fn);
    return cert;
}

// Points the search (and the copy it carries, which later rounds are made
// from) at the holder's root CA and issuer certificate of the same names.
// False when either is missing.
bool reanchor(fwCRL_asearch *search, fwKeyHolder *holder, const char *fn)
{
    const fwDN *root_dn = search->root->DN();
    PREFETCH_DEBUG("%s: looking for RootCA '%s' (%s)", fn, root_dn != nullptr ? root_dn->GetStr() : "",
                   text_or_empty(search->root_name));
    fwRootCA *root = holder->CAByDN(root_dn);
    if (root == nullptr) {
        PREFETCH_DEBUG("%s: not found", fn);
        return false;
    }
    PREFETCH_DEBUG("%s: found RootCA old crlTO %d, new crlTO %d", fn, search->root->CrlTimeout(),
                   root->CrlTimeout());
    fwCert *issuer = nullptr;
    if (search->issuer != nullptr && search->issuer->Subject() != nullptr) {
        const fwDN *issuer_dn = search->issuer->Subject();
        PREFETCH_DEBUG("%s: looking for CA '%s'", fn, issuer_dn->GetStr());
        issuer = find_issuer(holder, issuer_dn, fn);
        if (issuer == nullptr)
            return false;
        char when[32] = "";
        time_t not_after = static_cast<time_t>(issuer->notAfter());
        struct tm parts;
        if (gmtime_r(&not_after, &parts) != nullptr)
            strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &parts);
        PREFETCH_DEBUG("%s: new CA cert: not after %s", fn, when);
    }
    auto *copy = static_cast<fwCRL_asearch *>(search->opaque);
    replace_root(search, root);
    replace_root(copy, root);
    if (issuer != nullptr) {
        replace_issuer(search, issuer);
        replace_issuer(copy, issuer);
    }
    return true;
}

} // namespace

bool fwPrefetch_HandOver(fwCRL_asearch *search, const fwCRL *crl)
{
    static const char fn[] = "fwFetchCRL_cb";
    int code = search->root->CrlTimeout();
    if (code == 0 || search->dp == nullptr || crl == nullptr)
        return false;
    // Prefetch calls run on the default loop; without one there is none.
    if (g_env == nullptr)
        return false;
    if (is_dp_in_prefetch_list(dp_text(search).getstr()))
        return false;
    CRLCache_List *list = fwPrefetch__list();
    if (list == nullptr)
        return false;

    long now = fwValidate_Now();
    long left = fwCRLCache_Timeout(crl, search->params, code);
    if (crl->nextUpdate() > 0)
        left = std::min(left, crl->nextUpdate() - now);
    long delay = left > kPrefetchAhead - 1 ? left - kPrefetchAhead : kPrefetchRetrySeconds;

    search->done = CRL_prefetch_return_cb;
    search->prefetch = 1;
    search->opaque = nullptr;
    search->opaque = new fwCRL_asearch(*search);
    PREFETCH_DEBUG("%s: CRL of dp %s will be prefetched in %ld seconds", fn, dp_text(search).getstr(),
                   std::min(delay, kPrefetchMaxDelay));
    schedule(list, search, delay);
    return true;
}

void CRL_prefetch(void *opaque)
{
    static const char fn[] = "CRL_prefetch";
    auto *search = static_cast<fwCRL_asearch *>(opaque);
    if (search == nullptr) {
        PREFETCH_ERROR("%s: Internal error, no opaque.", fn);
        return;
    }
    CRLCache_List *list = fwPrefetch__list();
    if (list == nullptr || list->Remove(search) == 0)
        PREFETCH_DEBUG("%s: ERROR - element not in the list.", fn);
    auto *copy = static_cast<fwCRL_asearch *>(search->opaque);
    if (copy == nullptr) {
        PREFETCH_ERROR("%s: Internal error, no opaque in fwCRL_asearch.", fn);
        delete search;
        return;
    }

    bool cached = false;
    if (search->dp != nullptr) {
        if (search->root->CaType() == 3 && fwCRLCache_GenerationChanged())
            fwCRLCache_Flush();
        int from_main = 0, left = 0, reason = 0;
        fwPKobjPtr<fwCRL> crl(fwCRLCache_Get(search->dp, search->root_name, search->certificateIsCA,
                                             &from_main, &left, search->params, 0, &reason));
        if (crl != nullptr) {
            cached = true;
            int min_use = 0, window = 0;
            fwCRLCache_GetCRLCacheUse(&min_use, &window);
            long now = fwValidate_Now();
            bool used = crl->GetUsed() >= static_cast<unsigned>(std::max(min_use, 0)) &&
                        now - crl->LastUsed() <= window;
            long until = left;
            if (crl->nextUpdate() > 0)
                until = std::min(until, crl->nextUpdate() - now);
            if (!search->forced_prefetch && !used) {
                long t = until - kUnusedCheckAhead;
                if (t < 1 || list == nullptr) {
                    PREFETCH_DEBUG(
                        "%s: CRL was not used till the cache expiration. Will not prefetch the CRL.", fn);
                    delete copy;
                    delete search;
                    return;
                }
                t = std::min(t, kPrefetchMaxDelay);
                PREFETCH_DEBUG(
                    "%s: CRL was not used. Will check again when it (the CRL or the cache) will be "
                    "expired (%d seconds).",
                    fn, static_cast<int>(t));
                schedule(list, search, t);
                return;
            }
        }
    }
    if (!cached) {
        if (copy->tries > kPrefetchMaxTries) {
            PREFETCH_DEBUG("%s: The CRL is not in the cache. Did not succeed to retrieve this CRL %d times. "
                           "Stop trying.",
                           fn, kPrefetchMaxTries);
            delete copy;
            delete search;
            return;
        }
        PREFETCH_DEBUG("%s: The CRL is not in the cache anymore.", fn);
    }

    PREFETCH_DEBUG("%s: Will try to fetch CRL. %d/%d times.", fn, copy->tries, kPrefetchMaxTries);
    count_prefetch_search();
    fwGeneralName *dp = search->dp != nullptr ? new fwGeneralName(*search->dp) : nullptr;
    int started = fwFetchCRL_do_fetch(dp, search->cert.get(), search->issuer.get(), search->certificateIsCA,
                                      search->root.get(), search->root_name, CRL_prefetch_return_cb, copy,
                                      search->params, 1);
    delete search;
    // No fetcher took the search, so no completion comes: the round failed
    // and is retried like any other failed fetch.
    if (started != 3)
        CRL_prefetch_return_cb(fwVALIDATE_CRL_NOT_RETRIEVED, nullptr, -1, copy);
}

void CRL_prefetch_return_cb(int result, fwCRL *, long, void *opaque)
{
    static const char fn[] = "CRL_prefetch_return_cb";
    auto *copy = static_cast<fwCRL_asearch *>(opaque);
    if (copy == nullptr) {
        PREFETCH_ERROR("%s: Internal error, no opaque.", fn);
        return;
    }
    fwString text = dp_text(copy);
    PREFETCH_DEBUG("%s: Entering for dp: %s", fn, text.getstr());
    if (result == 0) {
        PREFETCH_DEBUG("%s: successfully prefetched crl %s.", fn, text.getstr());
        delete copy;
        return;
    }
    PREFETCH_DEBUG("%s: Failed to prefetch crl.", fn);
    if (is_dp_in_prefetch_list(text.getstr())) {
        PREFETCH_DEBUG("%s: dp already fetched (by another operation) Will not schedule it again.", fn);
        delete copy;
        return;
    }
    CRLCache_List *list = fwPrefetch__list();
    if (copy->tries > kPrefetchMaxTries || list == nullptr) {
        PREFETCH_DEBUG("%s: prefetch failed %d times. Will stop trying.", fn, kPrefetchMaxTries);
        delete copy;
        return;
    }
    PREFETCH_DEBUG("%s: Will try to prefetch again (%d time) in %d seconds.", fn, copy->tries,
                   kPrefetchRetrySeconds);
    auto *next = new fwCRL_asearch(*copy);
    next->opaque = copy;
    next->prefetch = 1;
    ++copy->tries;
    schedule(list, next, kPrefetchRetrySeconds);
}

int is_dp_in_prefetch_list(const char *dp)
{
    static const char fn[] = "is_dp_in_prefetch_list";
    CRLCache_List *list = fwPrefetch__list();
    if (dp == nullptr || list == nullptr)
        return 0;
    for (elm *e = list->Head(); e != nullptr; e = e->next) {
        auto *search = static_cast<fwCRL_asearch *>(e->Data());
        if (search == nullptr || search->dp == nullptr)
            continue;
        fwString text = search->dp->GetStr();
        if (text.getstr() != nullptr && strcmp(text.getstr(), dp) == 0) {
            PREFETCH_DEBUG("%s: DP %s was already scheduled for prefetch.", fn, dp);
            return 1;
        }
    }
    return 0;
}

void fwPreFetchCRLs_reconf(const fwPreFetchCRLs_reconf_rec *rec)
{
    static const char fn[] = "fwPreFetchCRLs_reconf";
    CRLCache_List *list = fwPrefetch__list();
    if (list == nullptr)
        return;
    int count = list->Count();
    PREFETCH_DEBUG("%s: will prefetch %d CRLs", fn, count);
    int i = 0;
    elm *e = list->First();
    for (; e != nullptr && i < count; e = list->Next(), ++i) {
        auto *search = static_cast<fwCRL_asearch *>(e->Data());
        if (search == nullptr) {
            PREFETCH_DEBUG("%s: element %d has an empty data", fn, i);
            continue;
        }
        if (rec != nullptr && rec->holder != nullptr && !reanchor(search, rec->holder, fn)) {
            e->Clean();
            continue;
        }
        if (rec != nullptr && !rec->restart)
            continue;
        T_event_desched_e(g_env, CRL_prefetch, search);
        search->forced_prefetch = 1;
        if (search->root->CrlTimeout() != 0) {
            T_event_sched_e(g_env, 0, CRL_prefetch, search);
        } else {
            // Left in the list without a call, it would block prefetching of
            // its distribution point for good.
            PREFETCH_DEBUG("%s: crl cache is disabled ==> no prefetch", fn);
            e->Clean();
        }
    }
    if (e != nullptr || i != count)
        PREFETCH_DEBUG("%s: ASSERTION failed: i=%d, count=%d, element %p", fn, i, count,
                       static_cast<void *>(e));
    list->Validate();
    PREFETCH_DEBUG("%s: prefetch list contains now %d CRLs", fn, list->Count());
}
