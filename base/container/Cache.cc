#include "base/container/Cache.h"

#include <cstdlib>
#include <ctime>
#include <new>

#include "base/container/internal/cache_clock.h"
#include "base/container/internal/small_value.h"
#include "base/debug/debug.h"

// The used slots form a circular list from the most recently used (head)
// along the next links to the least recently used (tail), whose next link
// is the head again. Free slots are chained through the next links.
class Cache_impl {
public:
    hv_hash *table; // key -> slot number + 1
    hash_iterator *cursor;
    uint16_t *next;
    uint16_t *prev;
    void **keys;
    void **values;
    int64_t *expiry; // absolute seconds; only when there is a default time-out
    int default_timeout;
    uint16_t count;
    uint16_t capacity;
    uint16_t head;
    uint16_t tail;
    uint16_t free_head;
    hash_destr_t value_free;
    hash_destr_t key_free;
};

static int64_t system_now()
{
    return static_cast<int64_t>(time(nullptr));
}

static int64_t (*clock_now)() = system_now;

void Cache__SetTimeSource(int64_t (*now)())
{
    clock_now = now ? now : system_now;
}

static void release(Cache_impl *c, void *key, void *value)
{
    if (c->value_free && container__is_object(value))
        c->value_free(value);
    if (c->key_free && container__is_object(key))
        c->key_free(key);
}

// The key table lost a key the slots still hold: the caller's hash and
// compare functions disagree.
static void bug_line()
{
    error(0, 0, "Bug in cache: probably in hash comparison function \n");
}

static void unlink_slot(Cache_impl *c, uint16_t s)
{
    if (c->count == 1) {
        c->head = c->tail = 0;
        return;
    }
    c->next[c->prev[s]] = c->next[s];
    c->prev[c->next[s]] = c->prev[s];
    if (c->head == s)
        c->head = c->next[s];
    if (c->tail == s)
        c->tail = c->prev[s];
}

// Links slot s in as head; count already includes it.
static void link_head(Cache_impl *c, uint16_t s)
{
    if (c->count == 1) {
        c->next[s] = c->prev[s] = s;
        c->head = c->tail = s;
        return;
    }
    c->next[s] = c->head;
    c->prev[s] = c->tail;
    c->prev[c->head] = s;
    c->next[c->tail] = s;
    c->head = s;
}

static void make_head(Cache_impl *c, uint16_t s)
{
    if (s == c->head)
        return;
    if (s == c->tail) {
        // On a circle the tail becomes head by moving the two ends back.
        c->head = s;
        c->tail = c->prev[s];
        return;
    }
    unlink_slot(c, s);
    link_head(c, s);
}

// Takes a used slot off the circle, empties it and puts it on the free list.
static void free_slot(Cache_impl *c, uint16_t s)
{
    unlink_slot(c, s);
    c->count--;
    c->keys[s] = c->values[s] = nullptr;
    c->next[s] = c->free_head;
    c->free_head = s;
}

// Takes the slot's key out of the table and releases its key and value; a
// key the table cannot find again is reported and nothing is released.
static void drop_entry(Cache_impl *c, uint16_t s)
{
    if (hash_delete(c->table, c->keys[s]))
        release(c, c->keys[s], c->values[s]);
    else
        bug_line();
}

static void delete_slot(Cache_impl *c, uint16_t s)
{
    drop_entry(c, s);
    free_slot(c, s);
}

static void set_expiry(Cache_impl *c, uint16_t s, int timeout)
{
    if (c->expiry)
        c->expiry[s] = clock_now() + (timeout ? timeout : c->default_timeout);
}

static int get_value(Cache_impl *c, const void *key, void **value, int *seconds_left)
{
    intptr_t stored = reinterpret_cast<intptr_t>(hash_lookup(c->table, key));
    if (!stored)
        return 0;
    uint16_t s = static_cast<uint16_t>(stored - 1);
    int left = -1;
    if (c->expiry) {
        int64_t now = clock_now();
        if (c->expiry[s] < now) {
            delete_slot(c, s);
            return 0;
        }
        int64_t diff = c->expiry[s] - now;
        left = diff > INT32_MAX ? INT32_MAX : static_cast<int>(diff);
    }
    if (seconds_left)
        *seconds_left = left;
    if (value)
        *value = c->values[s];
    make_head(c, s);
    return 1;
}

static int put(Cache_impl *c, void *key, void *value, int timeout)
{
    intptr_t stored = reinterpret_cast<intptr_t>(hash_lookup(c->table, key));
    if (stored) {
        uint16_t s = static_cast<uint16_t>(stored - 1);
        hash_insert(c->table, key, reinterpret_cast<void *>(stored));
        // Putting the stored key or value object again must not release it.
        release(c, c->keys[s] == key ? nullptr : c->keys[s], c->values[s] == value ? nullptr : c->values[s]);
        c->keys[s] = key;
        c->values[s] = value;
        set_expiry(c, s, timeout);
        make_head(c, s);
        return static_cast<int>(stored);
    }
    uint16_t s;
    if (c->count == c->capacity) {
        // Evict the least recently used; on the circle its slot becomes head.
        s = c->tail;
        drop_entry(c, s);
        c->head = s;
        c->tail = c->prev[s];
    } else {
        s = c->free_head;
        c->free_head = c->next[s];
        c->count++;
        link_head(c, s);
    }
    c->keys[s] = key;
    c->values[s] = value;
    set_expiry(c, s, timeout);
    int rc = hash_insert(c->table, key, reinterpret_cast<void *>(static_cast<intptr_t>(s) + 1));
    if (!rc) {
        // No memory for the table entry: give the slot back, leave the key and
        // value with the caller.
        free_slot(c, s);
    }
    return rc;
}

static void destroy(Cache_impl *c)
{
    hash_iterator_destroy(c->cursor);
    hash_destroy(c->table);
    for (uint16_t s = c->head, n = 0; n < c->count; s = c->next[s], ++n)
        release(c, c->keys[s], c->values[s]);
    free(c->next);
    free(c->prev);
    free(c->keys);
    free(c->values);
    free(c->expiry);
    delete c;
}

static Cache_impl *create(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free,
                          hash_destr_t value_free, int default_timeout)
{
    if (capacity < 1 || capacity > UINT16_MAX)
        return nullptr;
    Cache_impl *c = new (std::nothrow) Cache_impl{};
    if (!c)
        return nullptr;
    size_t n = static_cast<size_t>(capacity);
    c->table = _hash_create(capacity, hf, cf, 0, __FILE__, __LINE__);
    c->next = static_cast<uint16_t *>(calloc(n, sizeof(uint16_t)));
    c->prev = static_cast<uint16_t *>(calloc(n, sizeof(uint16_t)));
    c->keys = static_cast<void **>(calloc(n, sizeof(void *)));
    c->values = static_cast<void **>(calloc(n, sizeof(void *)));
    if (default_timeout)
        c->expiry = static_cast<int64_t *>(calloc(n, sizeof(int64_t)));
    c->capacity = static_cast<uint16_t>(capacity);
    c->default_timeout = default_timeout;
    c->key_free = key_free;
    c->value_free = value_free;
    if (!c->table || !c->next || !c->prev || !c->keys || !c->values || (default_timeout && !c->expiry)) {
        destroy(c);
        return nullptr;
    }
    for (size_t i = 0; i + 1 < n; ++i)
        c->next[i] = static_cast<uint16_t>(i + 1);
    return c;
}

Cache::Cache(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free, hash_destr_t value_free,
             int default_timeout)
    : impl(create(capacity, hf, cf, key_free, value_free, default_timeout))
{}

Cache::~Cache()
{
    if (impl)
        destroy(impl);
}

int Cache::Put(void *key, void *value, int timeout)
{
    return impl ? put(impl, key, value, timeout) : 0;
}

void *Cache::Get(const void *key, int *seconds_left)
{
    void *value = nullptr;
    return GetValue(key, &value, seconds_left) ? value : nullptr;
}

int Cache::GetValue(const void *key, void **value, int *seconds_left)
{
    return impl ? get_value(impl, key, value, seconds_left) : 0;
}

void Cache::Delete(const void *key)
{
    if (!impl)
        return;
    intptr_t stored = reinterpret_cast<intptr_t>(hash_lookup(impl->table, key));
    if (stored)
        delete_slot(impl, static_cast<uint16_t>(stored - 1));
}

void *Cache::Iterate()
{
    if (!impl)
        return nullptr;
    if (!impl->cursor && !(impl->cursor = hash_iterator_create(impl->table)))
        return nullptr;
    // Each key is looked up, which refreshes it or drops it when expired; the
    // cursor has moved on before the lookup, so a drop does not disturb it.
    while (hash_iterator_get_hashent(impl->cursor)) {
        void *key = hash_iterator_next_key(impl->cursor);
        if (get_value(impl, key, nullptr, nullptr))
            return key;
    }
    ResetIteration();
    return nullptr;
}

void Cache::ResetIteration()
{
    if (!impl)
        return;
    hash_iterator_destroy(impl->cursor);
    impl->cursor = nullptr;
}

void Cache::ForceTimeouts()
{
    if (!impl || !impl->expiry || !impl->count)
        return;
    int64_t now = clock_now();
    uint16_t s = impl->head;
    for (int n = impl->count; n > 0; --n) {
        uint16_t next = impl->next[s];
        if (impl->expiry[s] < now)
            delete_slot(impl, s);
        s = next;
    }
}

int Cache::NumElem()
{
    return impl ? impl->count : 0;
}

void *Cache::operator new(size_t size) noexcept
{
    return malloc(size);
}

void Cache::operator delete(void *p)
{
    free(p);
}

Cache *Cache_Create(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free,
                    hash_destr_t value_free)
{
    return Cache_Create_w_timeout(capacity, hf, cf, key_free, value_free, 0);
}

Cache *Cache_Create_w_timeout(int capacity, hash_func_t hf, hash_cmp_t cf, hash_destr_t key_free,
                              hash_destr_t value_free, int default_timeout)
{
    Cache *cache = new Cache(capacity, hf, cf, key_free, value_free, default_timeout);
    if (cache && !cache->impl) {
        delete cache;
        return nullptr;
    }
    return cache;
}

int Cache_Put(Cache *cache, void *key, void *value)
{
    return cache ? cache->Put(key, value, 0) : 0;
}

int Cache_Put_w_timeout(Cache *cache, void *key, void *value, int timeout)
{
    return cache ? cache->Put(key, value, timeout) : 0;
}

void *Cache_Get(Cache *cache, const void *key)
{
    return cache ? cache->Get(key) : nullptr;
}

int Cache_GetValue(Cache *cache, const void *key, void **value)
{
    return cache ? cache->GetValue(key, value) : 0;
}

void Cache_Delete(Cache *cache, const void *key)
{
    if (cache)
        cache->Delete(key);
}

void *Cache_Iterate(Cache *cache)
{
    return cache ? cache->Iterate() : nullptr;
}

void Cache_ResetIteration(Cache *cache)
{
    if (cache)
        cache->ResetIteration();
}

void Cache_ForceTimeouts(Cache *cache)
{
    if (cache)
        cache->ForceTimeouts();
}

int Cache_NumElem(Cache *cache)
{
    return cache ? cache->NumElem() : 0;
}

void Cache_Destruct(Cache *cache)
{
    delete cache;
}
