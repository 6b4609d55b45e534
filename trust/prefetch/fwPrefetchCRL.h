// Fetching CRLs again before they expire, as long as they are used, so that
// validations find them in the cache. A search that fetched a CRL waits in
// the calling thread's prefetch list for its call on the default event
// loop; failed prefetches are retried every 1800 s, at most 10 times. When
// the trusted CAs change, the list is re-anchored to the new ones.
#pragma once

#include "cert/crl/fwCRL.h"

class fwKeyHolder;

// What changed for fwPreFetchCRLs_reconf: the holder of the new trusted
// CAs (null: keep every element's CAs) and whether the prefetches start
// again at once.
struct fwPreFetchCRLs_reconf_rec {
    int restart;
    fwKeyHolder *holder; // borrowed for the call: no reference is taken
};

// Re-anchors every search of the prefetch list to the holder's root CA and
// CA certificate of the same names (cleaning those it cannot find) and,
// with a null record or its restart flag set, runs every prefetch at once,
// fetching even CRLs that were not used.
void fwPreFetchCRLs_reconf(const fwPreFetchCRLs_reconf_rec *rec);

// 1 when a search for the distribution point of this text is in the
// prefetch list, else 0.
int is_dp_in_prefetch_list(const char *dp);

// The prefetch call of a search (scheduled on the default event loop) and
// the completion of the fetch it starts; opaque is a prefetch search.
void CRL_prefetch(void *opaque);
void CRL_prefetch_return_cb(int result, fwCRL *crl, long expiry, void *opaque);

// Self-tests of the prefetch list's compaction; 0 passed, 1 failed.
int schedList_TestList(int n, unsigned clean_mask, int expected);
int schedList_Test1();
int schedList_Test2();
int schedList_Test();
