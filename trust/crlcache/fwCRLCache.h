// The revocation-list cache: two memory caches of CRLs (the main one, of
// CRLs fetched for a trusted root, and a short-lived one of CRLs a peer
// sent), the bridge to the CRL store on disk, the tests that decide whether
// a CRL may be used for a certificate, and the library-wide CRL settings.
//
// The memory caches and their counters belong to the calling thread; the
// settings and the disk store are shared by the process. Every failure is
// a reason code through an out-parameter; nothing is thrown.
#pragma once

#include "base/container/Cache.h"
#include "cert/crl/fwCRL.h"
#include "cert/gn/fwgn.h"
#include "cert/x509/fwCert.h"
#include "trust/validate/ValidateParams.h"

// The key of both memory caches: the distribution point, which certificates
// the CRL covers, and the root CA's name (main cache) or none (temporary
// cache). A key without an issuer text matches a key of any issuer.
class fwCRL_Cache_key {
public:
    // Keeps the text of dp and a copy of issuer; either may be null.
    fwCRL_Cache_key(const fwGeneralName *dp, fwCRL_contents contents, const char *issuer);
    ~fwCRL_Cache_key();
    fwCRL_Cache_key(const fwCRL_Cache_key &) = delete;
    fwCRL_Cache_key &operator=(const fwCRL_Cache_key &) = delete;

    // False when a copy could not be made; such a key is never stored.
    bool OK() const { return ok_; }
    unsigned Hash() const;
    bool Equal(const fwCRL_Cache_key &other) const;

    // The distribution point's text, or null for a key without one.
    const char *DPText() const { return has_dp_text_ ? dp_text_.getstr() : nullptr; }
    const char *Issuer() const { return issuer_; }
    fwCRL_contents Contents() const { return contents_; }

private:
    fwString dp_text_;
    bool has_dp_text_ = false;
    fwCRL_contents contents_;
    char *issuer_ = nullptr;
    bool ok_ = true;
};

// Settings. The cache time-out (default 86400 s, at least 60) is the main
// cache's default and the meaning of time-out code -2; the graces (600 s
// each by default) stand in for CRL graces of -1 in the parameters; the
// use count and window (1 and 86400 s) steer prefetching.
void fwCRLCache_SetTimeout(int seconds);
void fwCRLCache_SetGracePeriod(int start, int end);
void fwCRLCache_SetCRLCacheUse(int min_use, int window);
// The built-in values, whatever the current ones are.
int fwCRLCache_GetDefaultGracePeriod();
void fwCRLCache_GetDefaultCRLUse(int *min_use, int *window);
// The current values.
int fwCRLCache_GetTimeout();
void fwCRLCache_GetGracePeriod(int *start, int *end);
void fwCRLCache_GetCRLCacheUse(int *min_use, int *window);

// Whether a CRL may be used now: 0 valid, 1 expired, -1 not yet valid, -2
// larger than the parameters allow. The parameters' graces, or the
// settings' for a grace of -1, widen both update times.
int fwCRL_CRLisValid(const fwCRL *crl, const ValidateParams &params);
// The result code of a fwCRL_CRLisValid answer that is not 0: -985 not yet
// valid, -967 too big, -984 expired.
int fwCRLCache_ValidityReason(int validity);

// Seconds a CRL stays cached for a time-out code: a code of 0 or more is
// the time-out itself; -1 takes it from the CRL's nextUpdate and end grace
// (86400 without a nextUpdate test or nextUpdate, 0 without a CRL); -2 the
// cache time-out setting; any other code 0. 0 means not cached.
int fwCRLCache_Timeout(const fwCRL *crl, const ValidateParams &params, int code);

// 1 when the CRL covers the certificate (as a CA certificate or not) and
// is signed by the issuer's key, else 0.
int fwCRL_good_for_cert(fwCRL *crl, fwCert *cert, fwCert *issuer, int certificateIsCA);

// Stores a CRL under the distribution point: with the root CA's name as
// issuer in the main cache and on disk (till now + its time-out), without
// one in the temporary cache. 1 stored, 0 not (a time-out of 0 stores
// nothing).
int fwCRLCache_Put(fwCRL *crl, const fwGeneralName *dp, const char *issuer, const ValidateParams &params,
                   int timeout_code);
// Puts a CRL a peer sent into the temporary cache, once under each name of
// its issuing distribution point or else under its issuer's name. The
// number of entries stored; 0 for a null CRL; -1 for a CRL refused (badly
// formed, or with a critical extension not understood).
int fwCRLCache_Push(fwCRL *crl, const ValidateParams &params, int timeout_code);

// The calling thread's caches, made on first use; null when they cannot be
// made.
Cache *fwCRLCache_MainCache();
Cache *fwCRLCache_TempCache();

// Looks one cache up for the distribution point: first the key of the
// certificate's kind (CA or end entity), then the key of all certificates.
// A hit found invalid is deleted and the next key tried. The CRL, with a
// reference of the caller's own, or null with *reason -986, -985, -967 or
// -984. seconds_left gets the hit's time to expiry; mark_used counts the
// use of the hit.
fwCRL *fwCRLCache_GetFromCache(Cache *cache, const fwGeneralName *dp, const char *issuer, int certificateIsCA,
                               int *seconds_left, const ValidateParams &params, int mark_used, int *reason);
// Looks both caches up (the main one under issuer, the temporary one under
// none). When both hit, the main cache's CRL is taken unless the other one
// was issued later; *from_main says which. When both miss, *reason is the
// first of -985, -967, -984 that either lookup gave, else -986.
fwCRL *fwCRLCache_Get(const fwGeneralName *dp, const char *issuer, int certificateIsCA, int *from_main,
                      int *seconds_left, const ValidateParams &params, int mark_used, int *reason);
// The cached CRL for a certificate under the distribution point: a CRL of
// the temporary cache is taken only when it is good for the certificate
// (issued by issuer_cert, covering the certificate) and is then moved to
// the main cache and the disk under root_name and root_crl_timeout;
// otherwise a main-cache CRL that covers the certificate. *expiry gets when
// the answer ends. Null with *reason when there is none.
fwCRL *fwCRLCache_Get_from_dp(const fwGeneralName *dp, fwCert *cert, fwCert *issuer_cert, int certificateIsCA,
                              const char *root_name, int root_crl_timeout, const ValidateParams &params,
                              long *expiry, int *reason);

// Deletes the entry of the CRL's key: from the main cache under issuer,
// from the temporary cache without one.
void fwCRLCache_DelFromCache(const fwCRL *crl, const fwGeneralName *dp, const char *issuer);
// Deletes the CRL stored for the distribution point (as for an end-entity
// certificate) from both memory caches and from the disk store.
void fwCRLCache_DelFromCaches(const fwGeneralName *dp, const char *issuer);
// Destroys the calling thread's memory caches; the next use makes new ones.
void fwCRLCache_Flush();
// Destroys one cache; the thread-exit call of each cache. 0.
int fwCRLCache_delete_cache(void *cache);

// Whether the CRL generation in the registry changed since the calling
// thread last read it. Polled at most every 2 seconds, the first time 60
// seconds after the first call.
bool fwCRLCache_GenerationChanged();

// Writes the calling thread's counters under the "CRLCache" topic.
void fwCRLCache_PrintStatistics();

// The disk store: its directory (the result of opening it), garbage
// collection of expired records, and its removal (0).
int fwCRLCache_set_dbpath(const char *path);
void crl_db_garbage_collector();
int remove_crl_cache_db();
// Names of an older store kept only to refuse: a debug line naming the
// call to use, and -1.
int fwCRLCache_set_ndbpath(const char *path);
void crl_ndb_cache_garbage_collector();
