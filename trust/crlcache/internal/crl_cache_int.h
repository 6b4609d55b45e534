// What the CRL cache's sources share, and what revocation fetching and
// prefetching (and tests) reach beneath its public calls.
#pragma once

#include "base/debug/debug_gate.h"
#include "trust/diskcache/CrlDB.h"

#define CRLCACHE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define CRLCACHE_TOPIC(level, ...) TD_TOPIC_LINE("CRLCache", (level), 0, __VA_ARGS__)

// The counters of one thread's caches. Fetching counts the searches,
// misses and asynchronous fetches; prefetching its own two.
struct fwCRLCache_stats {
    int searches;
    int misses;
    int async_searches;
    int successful_async_fetch;
    int prefetch_async_searches;
    int prefetch_successful_async_fetch;
};

// The calling thread's counters; null when its block cannot be made.
fwCRLCache_stats *fwCRLCache__stats();

// The process's CRL store on disk.
CrlDB &fwCRLCache__db();

// The built-in cache time-out.
constexpr int kCRLCacheDefaultTimeout = 86400;

// What the calling thread remembers of the CRL generation in the registry.
struct fwCRLCache__generation {
    bool asked;     // the first call was made
    long next_poll; // seconds since 1970
    bool read;      // a value was read
    unsigned char value[8];
};
fwCRLCache__generation *fwCRLCache__generation_state();
