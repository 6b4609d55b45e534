// The memory caches of CRLs and the calls that store, find and drop CRLs in
// them. Each thread has its own pair of caches and counters in one block of
// thread-local storage; a cache is made on first use and destroyed by a
// call at the thread's exit or by fwCRLCache_Flush.
//
// A CRL in a cache holds one reference of the cache's; a CRL handed out by
// a lookup holds one of the caller's, so that dropping the entry later (a
// lookup finding it invalid, a move between the caches) never frees a CRL
// the caller still uses.
#include <memory>
#include <string>
#include <utility>

#include "cert/time/asn_time.h"
#include "crypto/util/hvcrypto_mt.h"
#include "runtime/thread/tls.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_clock.h"

namespace {

constexpr int kMainEntries = 256;
constexpr int kTempEntries = 32;
constexpr int kTempTimeout = 300;

struct ThreadCaches {
    Cache *main;
    Cache *temp;
    fwCRLCache_stats stats;
    fwCRLCache__generation generation;
};

TlsKey *caches_key = nullptr;

ThreadCaches *thread_caches()
{
    return static_cast<ThreadCaches *>(__get_TlsVal(&caches_key, sizeof(ThreadCaches), nullptr));
}

unsigned key_hash(const void *key, intptr_t)
{
    return static_cast<const fwCRL_Cache_key *>(key)->Hash();
}

int key_cmp(const void *stored, const void *searched, intptr_t)
{
    return static_cast<const fwCRL_Cache_key *>(stored)->Equal(
               *static_cast<const fwCRL_Cache_key *>(searched))
               ? 0
               : 1;
}

void key_free(void *key)
{
    delete static_cast<fwCRL_Cache_key *>(key);
}

// Called by the generic caches to release a value: the reference put_for
// handed them.
void crl_release(void *crl)
{
    fwFreeCRL(static_cast<fwCRL *>(crl));
}

Cache *cache_of(Cache *ThreadCaches::*slot, int entries, int timeout)
{
    ThreadCaches *caches = thread_caches();
    if (caches == nullptr)
        return nullptr;
    Cache *&cache = caches->*slot;
    if (cache == nullptr) {
        cache = Cache_Create_w_timeout(entries, key_hash, key_cmp, key_free, crl_release, timeout);
        if (cache == nullptr) {
            CRLCACHE_DEBUG("%s: cannot create the cache", "fwCRLCache_GetCache");
            return nullptr;
        }
        hvcrypto_tls_sched_on_exit(fwCRLCache_delete_cache, cache);
    }
    return cache;
}

std::string dp_text(const fwGeneralName *dp)
{
    if (dp == nullptr)
        return "(null)";
    fwString text = dp->GetStr();
    return text.getstr() != nullptr ? text.getstr() : "";
}

// The entry under the key, with a reference of the caller's; the cache
// keeps its own.
fwPKobjPtr<fwCRL> take(Cache *cache, const fwCRL_Cache_key &key, int *seconds_left)
{
    return fwSharePKobj(static_cast<fwCRL *>(cache->Get(&key, seconds_left)));
}

// The keys a lookup for a certificate tries, in order.
fwCRL_contents kinds_for(int certificateIsCA, int i)
{
    if (i == 0)
        return certificateIsCA ? fwCRL_CA_ONLY : fwCRL_USERS_ONLY;
    return fwCRL_ALL;
}

// The reason both lookups missed: a CRL that is not yet valid points at the
// clock, so it is named first, then one too big, then one expired; -986
// only when neither cache held anything for the point.
int miss_reason(int main_reason, int temp_reason)
{
    for (int reason : {fwVALIDATE_CRL_NOT_YET_VALID, fwVALIDATE_CRL_TOO_BIG, fwVALIDATE_CRL_EXPIRED}) {
        if (main_reason == reason || temp_reason == reason)
            return reason;
    }
    return fwVALIDATE_CRL_NOT_RETRIEVED;
}

} // namespace

Cache *fwCRLCache_MainCache()
{
    return cache_of(&ThreadCaches::main, kMainEntries, fwCRLCache_GetTimeout());
}

Cache *fwCRLCache_TempCache()
{
    return cache_of(&ThreadCaches::temp, kTempEntries, kTempTimeout);
}

fwCRLCache_stats *fwCRLCache__stats()
{
    ThreadCaches *caches = thread_caches();
    return caches != nullptr ? &caches->stats : nullptr;
}

fwCRLCache__generation *fwCRLCache__generation_state()
{
    ThreadCaches *caches = thread_caches();
    return caches != nullptr ? &caches->generation : nullptr;
}

int fwCRLCache_delete_cache(void *cache)
{
    if (cache == nullptr) {
        CRLCACHE_DEBUG("%s: invalid cache, nothing to do.", "fwCRLCache_delete_cache");
        return 0;
    }
    Cache_Destruct(static_cast<Cache *>(cache));
    return 0;
}

void fwCRLCache_Flush()
{
    ThreadCaches *caches = thread_caches();
    CRLCACHE_DEBUG("%s: HVCRYPTO_TLS_GET(CRLCache) before: %p", "fwCRLCache_Flush",
                   static_cast<void *>(caches));
    if (caches == nullptr)
        return;
    for (Cache **slot : {&caches->main, &caches->temp}) {
        if (*slot == nullptr)
            continue;
        hvcrypto_tls_desched_on_exit(fwCRLCache_delete_cache, *slot);
        fwCRLCache_delete_cache(*slot);
        *slot = nullptr;
    }
}

namespace {

// Where a CRL stored for the issuer lives: one fetched for a root CA (the
// issuer named) in the main cache, a pushed one in the temporary cache.
Cache *cache_for(const char *issuer)
{
    return issuer != nullptr ? fwCRLCache_MainCache() : fwCRLCache_TempCache();
}

// Drops the point's entry of the kind; whether there was one.
bool drop(Cache *cache, const fwGeneralName *dp, fwCRL_contents kind, const char *issuer)
{
    if (cache == nullptr)
        return false;
    fwCRL_Cache_key key(dp, kind, issuer);
    if (cache->Get(&key) == nullptr)
        return false;
    cache->Delete(&key);
    return true;
}

// The point's CRL as each cache holds it, each with a reference of the
// caller's. A pushed CRL wins only when it is newer than the fetched one.
struct BothCaches {
    fwPKobjPtr<fwCRL> main;
    fwPKobjPtr<fwCRL> temp;
    int main_left = 0, temp_left = 0;
    int main_reason = 0, temp_reason = 0;

    BothCaches(const fwGeneralName *dp, const char *issuer, int certificateIsCA, const ValidateParams &params,
               int mark_used)
    {
        main.reset(fwCRLCache_GetFromCache(fwCRLCache_MainCache(), dp, issuer, certificateIsCA, &main_left,
                                           params, mark_used, &main_reason));
        temp.reset(fwCRLCache_GetFromCache(fwCRLCache_TempCache(), dp, nullptr, certificateIsCA, &temp_left,
                                           params, mark_used, &temp_reason));
    }
    bool temp_wins() const
    {
        return temp != nullptr && (main == nullptr || temp->thisUpdate() > main->thisUpdate());
    }
};

// Stores the CRL for timeout seconds; timeout_code only names where the
// time came from in the line. 1 stored, else 0.
int put_for(fwCRL *crl, const fwGeneralName *dp, const char *issuer, int timeout, int timeout_code)
{
    static const char *const fn = "fwCRLCache_Put";
    if (crl == nullptr || dp == nullptr) {
        CRLCACHE_DEBUG("%s: bad args", fn);
        return 0;
    }
    if (timeout == 0)
        return 0;
    Cache *cache = cache_for(issuer);
    if (cache == nullptr)
        return 0;
    auto key = std::make_unique<fwCRL_Cache_key>(dp, crl->Type(), issuer);
    if (!key->OK()) {
        CRLCACHE_DEBUG("%s: failed to create fwCRL_Cache_key.", fn);
        return 0;
    }
    // The cache keeps a value put again under an equal key without releasing
    // it, so the same CRL stored twice (an issuing point naming one place
    // twice, a CRL pushed again) must not take a second reference.
    fwPKobjPtr<fwCRL> reference;
    if (cache->Get(key.get()) != crl)
        reference = fwSharePKobj(crl);
    if (cache->Put(key.get(), crl, timeout) == 0) {
        CRLCACHE_DEBUG("%s: cannot store the CRL in the memory cache", fn);
        return 0;
    }
    // The cache holds the key and the reference now, and frees them through
    // its callbacks.
    key.release();
    reference.release();
    if (issuer == nullptr)
        return 1;

    CRLCACHE_DEBUG("%s: Put CRL (%s) in the memory cache - timeout %d, crl_to %d", fn, dp_text(dp).c_str(),
                   timeout, timeout_code);
    long now = fwValidate_Now();
    if (now < 0) {
        CRLCACHE_DEBUG("%s: time", fn);
        return 0;
    }
    long expiry = now + timeout;
    char when[32];
    fwCtime_no_nl(expiry, when);
    CRLCACHE_DEBUG("%s: Put CRL in the FDB file till %s", fn, when);
    return fwCRLCache__db().Store(dp, issuer, crl, expiry) >= 0 ? 1 : 0;
}

} // namespace

int fwCRLCache_Put(fwCRL *crl, const fwGeneralName *dp, const char *issuer, const ValidateParams &params,
                   int timeout_code)
{
    return put_for(crl, dp, issuer, fwCRLCache_Timeout(crl, params, timeout_code), timeout_code);
}

int fwCRLCache_Push(fwCRL *crl, const ValidateParams &params, int timeout_code)
{
    static const char *const fn = "fwCRLCache_Push";
    if (crl == nullptr)
        return 0;
    // A peer's CRL that did not decode cleanly has no issuer or times to
    // judge it by.
    if (!crl->OK() || crl->Issuer() == nullptr) {
        CRLCACHE_DEBUG("%s: crl is not well formed", fn);
        return -1;
    }
    if (crl->UnhandledCritExt() != nullptr) {
        CRLCACHE_DEBUG("%s: crl contain unhandled extension", fn);
        return -1;
    }
    const fwGeneralNames *points = crl->DistPoints();
    if (points != nullptr && points->Count() > 0) {
        int stored = 0;
        for (int i = 0; i < points->Count(); ++i)
            stored += fwCRLCache_Put(crl, points->Get(i), nullptr, params, timeout_code);
        return stored;
    }
    fwGeneralName issuer(crl->Issuer());
    return fwCRLCache_Put(crl, &issuer, nullptr, params, timeout_code);
}

fwCRL *fwCRLCache_GetFromCache(Cache *cache, const fwGeneralName *dp, const char *issuer, int certificateIsCA,
                               int *seconds_left, const ValidateParams &params, int mark_used, int *reason)
{
    int why = fwVALIDATE_CRL_NOT_RETRIEVED;
    fwPKobjPtr<fwCRL> found;
    if (cache == nullptr) {
        CRLCACHE_DEBUG("%s: no cache given.", "fwCRLCache_GetFromCache");
    } else {
        for (int i = 0; i < 2 && found == nullptr; ++i) {
            fwCRL_Cache_key key(dp, kinds_for(certificateIsCA, i), issuer);
            int left = 0;
            fwPKobjPtr<fwCRL> crl = take(cache, key, &left);
            if (crl == nullptr)
                continue;
            int validity = fwCRL_CRLisValid(crl.get(), params);
            if (validity != 0) {
                CRLCACHE_DEBUG("fwCRLCache_GetFromCache: crl not valid");
                cache->Delete(&key);
                why = fwCRLCache_ValidityReason(validity);
                continue;
            }
            if (mark_used)
                crl->SetUsed(fwValidate_Now());
            if (seconds_left != nullptr)
                *seconds_left = left;
            why = fwVALIDATE_OK;
            found = std::move(crl);
        }
    }
    if (reason != nullptr)
        *reason = why;
    return found.release();
}

fwCRL *fwCRLCache_Get(const fwGeneralName *dp, const char *issuer, int certificateIsCA, int *from_main,
                      int *seconds_left, const ValidateParams &params, int mark_used, int *reason)
{
    BothCaches found(dp, issuer, certificateIsCA, params, mark_used);
    bool take_temp = found.temp_wins();
    // The other cache's CRL goes with found.
    fwPKobjPtr<fwCRL> won = std::move(take_temp ? found.temp : found.main);
    if (from_main != nullptr)
        *from_main = won != nullptr && !take_temp;
    if (won == nullptr) {
        CRLCACHE_DEBUG("%s: dp (%s) was not found in memory cache.", "fwCRLCache_Get", dp_text(dp).c_str());
        if (reason != nullptr)
            *reason = miss_reason(found.main_reason, found.temp_reason);
        return nullptr;
    }
    if (seconds_left != nullptr)
        *seconds_left = take_temp ? found.temp_left : found.main_left;
    if (reason != nullptr)
        *reason = fwVALIDATE_OK;
    return won.release();
}

fwCRL *fwCRLCache_Get_from_dp(const fwGeneralName *dp, fwCert *cert, fwCert *issuer_cert, int certificateIsCA,
                              const char *root_name, int root_crl_timeout, const ValidateParams &params,
                              long *expiry, int *reason)
{
    static const char *const fn = "fwCRLCache_Get_from_dp";
    int why = fwVALIDATE_CRL_NOT_RETRIEVED;
    BothCaches cached(dp, root_name, certificateIsCA, params, 1);
    fwPKobjPtr<fwCRL> found;
    long until = -1;
    long now = fwValidate_Now();

    // A pushed CRL is taken over the main cache's only when it is newer and
    // passes the checks the fetched one passed; one that fails them must not
    // hide the main cache's CRL.
    if (cached.temp_wins()) {
        fwCRL *temp = cached.temp.get();
        fwCRLCache_DelFromCache(temp, dp, nullptr);
        if (fwCRL_good_for_cert(temp, cert, issuer_cert, certificateIsCA)) {
            int timeout = fwCRLCache_Timeout(temp, params, root_crl_timeout);
            put_for(temp, dp, root_name, timeout, root_crl_timeout);
            until = now + timeout;
            found = std::move(cached.temp);
        } else {
            CRLCACHE_DEBUG("%s: the pushed CRL of dp (%s) is not good for the certificate", fn,
                           dp_text(dp).c_str());
        }
    }
    if (found == nullptr && cached.main != nullptr) {
        if (cert != nullptr && cached.main->DistPointMatches(*cert, certificateIsCA) > 0) {
            until = now + cached.main_left;
            found = std::move(cached.main);
        } else {
            CRLCACHE_DEBUG("%s: the cached CRL of dp (%s) does not cover the certificate", fn,
                           dp_text(dp).c_str());
        }
    }
    // What neither check took goes with cached.
    if (found != nullptr) {
        why = fwVALIDATE_OK;
        if (expiry != nullptr)
            *expiry = until;
    } else {
        CRLCACHE_DEBUG("%s: dp (%s) was not found in cache (memory).", fn, dp_text(dp).c_str());
        if (cached.main_reason != fwVALIDATE_OK && cached.temp_reason != fwVALIDATE_OK)
            why = miss_reason(cached.main_reason, cached.temp_reason);
    }
    if (reason != nullptr)
        *reason = why;
    return found.release();
}

void fwCRLCache_DelFromCache(const fwCRL *crl, const fwGeneralName *dp, const char *issuer)
{
    if (crl != nullptr)
        drop(cache_for(issuer), dp, crl->Type(), issuer);
}

void fwCRLCache_DelFromCaches(const fwGeneralName *dp, const char *issuer)
{
    CRLCACHE_DEBUG("%s: Delete dp: %s", "fwCRLCache_DelFromCaches", dp_text(dp).c_str());
    // The fetched CRL under the root CA's name, then a pushed one: of
    // each, the first kind a lookup for a user certificate would find.
    const struct {
        Cache *cache;
        const char *issuer;
    } stores[] = {{fwCRLCache_MainCache(), issuer}, {fwCRLCache_TempCache(), nullptr}};
    for (const auto &c : stores) {
        if (!drop(c.cache, dp, kinds_for(0, 0), c.issuer))
            drop(c.cache, dp, kinds_for(0, 1), c.issuer);
    }
    fwCRLCache__db().Remove(dp, issuer);
}

void fwCRLCache_PrintStatistics()
{
    fwCRLCache_stats *s = fwCRLCache__stats();
    if (s == nullptr)
        return;
    CRLCACHE_TOPIC(1, "\n\nCRLCache statistics:\n------------------");
    CRLCACHE_TOPIC(1, "crlcache searches: %d", s->searches);
    CRLCACHE_TOPIC(1, "crlcache misses: %d", s->misses);
    CRLCACHE_TOPIC(1, "crlcache async_searches: %d", s->async_searches);
    CRLCACHE_TOPIC(1, "crlcache successful_async_fetch: %d", s->successful_async_fetch);
    CRLCACHE_TOPIC(1, "preFetch async_searches: %d", s->prefetch_async_searches);
    CRLCACHE_TOPIC(1, "preFetch successful_async_fetch: %d\n\n", s->prefetch_successful_async_fetch);
}
