// Fixed-capacity key-value cache with least-recently-used eviction and
// optional expiry in seconds. The cache owns its keys and values and
// releases them through the free functions given at creation whenever an
// entry is replaced, evicted, expires, is deleted or the cache is
// destroyed; keys and values up to 16 count as small integers and are not
// released. At most 65535 entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/container/hash.h"

class Cache_impl;

class Cache {
public:
    // A default time-out of 0 makes a cache whose entries never expire; it
    // then ignores the time-outs given to Put.
    Cache(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free, hash_destr_t value_free,
          int default_timeout);
    ~Cache();
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    // Stores or replaces; a time-out of 0 takes the default. Non-zero on
    // success, 0 when memory runs out (key and value then stay the caller's).
    int Put(void *key, void *value, int timeout = 0);
    // The value, or null when absent or expired; seconds_left gets the time
    // to expiry, -1 for a cache without expiry. A hit becomes most recent.
    void *Get(const void *key, int *seconds_left = nullptr);
    int GetValue(const void *key, void **value, int *seconds_left = nullptr);
    void Delete(const void *key);
    // The next live key, or null at the end (the next call starts again).
    void *Iterate();
    void ResetIteration();
    void ForceTimeouts();
    int NumElem();

    // The handle comes from the ordinary heap; null when memory runs out.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

private:
    friend Cache *Cache_Create_w_timeout(int, hash_func_t, hash_cmp_t, hash_destr_t, hash_destr_t, int);
    Cache_impl *impl; // null when the cache could not be set up
};

// Entries for callers that do not use the class.
Cache *Cache_Create(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free,
                    hash_destr_t value_free);
Cache *Cache_Create_w_timeout(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free,
                              hash_destr_t value_free, int default_timeout);
int Cache_Put(Cache *cache, void *key, void *value);
int Cache_Put_w_timeout(Cache *cache, void *key, void *value, int timeout);
void *Cache_Get(Cache *cache, const void *key);
int Cache_GetValue(Cache *cache, const void *key, void **value);
void Cache_Delete(Cache *cache, const void *key);
void *Cache_Iterate(Cache *cache);
void Cache_ResetIteration(Cache *cache);
void Cache_ForceTimeouts(Cache *cache);
int Cache_NumElem(Cache *cache);
void Cache_Destruct(Cache *cache);
