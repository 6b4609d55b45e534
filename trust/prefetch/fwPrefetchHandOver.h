// How the completion of a fetch hands its search over to prefetching.
#pragma once

class fwCRL;
class fwCRL_asearch;

// Turns a search that has just fetched crl (good and cached) into a
// prefetch search scheduled before the CRL runs out: true, the prefetch
// list owns the search; false (caching off for its root CA, no default
// event loop, or its distribution point already waits in the list), the
// caller keeps it. The caller takes the search's callback and opaque aside
// first: a search taken over gets new ones.
bool fwPrefetch_HandOver(fwCRL_asearch *search, const fwCRL *crl);
