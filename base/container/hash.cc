// Tables: creation, finding, insertion, deletion and resizing.
#include "base/container/hash.h"

#include <cstdlib>

#include "base/container/internal/hash_internal.h"
#include "base/container/internal/small_value.h"

// The largest bucket count round_size accepts; a larger request makes table creation fail with
// null.
static constexpr int kMaxBuckets = 1 << 30;
// A table that deletes and inserts in turn (a timer heap, a cache) reuses a
// few freed entries instead of going to the allocator each time.
static constexpr int kMaxSpare = 64;

// The smallest power of two not below the request; 0 asks for 1024.
// Returns -1 when the request is beyond what a table can hold.
static int round_size(int64_t request)
{
    // Zero means no size was given, so 1024 buckets are used; negative requests fall to the next
    // test and get a single bucket.
    if (request == 0)
        return 1024;
    if (request <= 1)
        return 1;
    if (request > kMaxBuckets)
        return -1;
    int size = 1;
    // Doubling from 1 rounds up: 1000 gives 1024 and 1025 gives 2048. The bound above keeps the
    // loop below overflow.
    while (size < request)
        size <<= 1;
    return size;
}

hv_hash *_hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                 hash_destr_t key_destr, intptr_t arg, const char *file, int line)
{
    int buckets = round_size(size);
    if (buckets < 0)
        return nullptr;
    hv_hash *t = static_cast<hv_hash *>(calloc(1, sizeof(hv_hash)));
    if (!t)
        return nullptr;
    // Buckets start as null chain heads. If this allocation fails, the table struct is freed, so
    // nothing leaks.
    t->buckets = static_cast<hashent **>(calloc(static_cast<size_t>(buckets), sizeof(hashent *)));
    if (!t->buckets) {
        free(t);
        return nullptr;
    }
    t->file = file;
    t->line = line;
    // -1 marks a table the statistics registry has not recorded; hash__stats_record may set a
    // slot, and hash__stats_forget tests for it.
    t->slot = -1;
    // A hash ANDed with the mask picks a bucket. orig_mask keeps the starting size, which
    // do_resize never shrinks below.
    t->mask = buckets - 1;
    t->orig_mask = t->mask;
    // Only max_size is set. Method and direction stay 0 from calloc, so resizes() is false and the
    // table keeps its bucket count until hash_set_dynamic_size installs a mode.
    t->mode.max_size = HASH_DEFAULT_MAX_SIZE;
    // The integer functions are stored as null, the same value that null arguments give, so both
    // spellings select integer keys.
    t->hf = hf == hash_intvalue ? nullptr : hf;
    t->cf = cf == hash_intcmp ? nullptr : cf;
    t->val_destr = val_destr;
    t->key_destr = key_destr;
    t->arg = arg;
    // Recording comes last, once the table is fully built; it does nothing unless HV_HASH_DEBUG is
    // set.
    hash__stats_record(t);
    return t;
}

hv_hash *_hash_create(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, const char *file, int line)
{
    return _hash_create_with_destr(size, hf, cf, nullptr, nullptr, arg, file, line);
}

hv_hash *_hash_create_ex(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, int, const char *file,
                         int line)
{
    // The extra int argument is ignored.
    return _hash_create_with_destr(size, hf, cf, nullptr, nullptr, arg, file, line);
}

hv_hash *hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                hash_destr_t key_destr, intptr_t arg)
{
    // The location recorded for statistics is this line in hash.cc, not the caller's.
    return _hash_create_with_destr(size, hf, cf, val_destr, key_destr, arg, __FILE__, __LINE__);
}

static void release(const hv_hash *t, void *key, void *val)
{
    // Each destructor runs only when it is set and container__is_object accepts the pointer; the
    // value is released before the key.
    if (t->val_destr && container__is_object(val))
        t->val_destr(val);
    if (t->key_destr && container__is_object(key))
        t->key_destr(key);
}

static hashent *new_entry(hv_hash *t)
{
    // Reuses the most recently dropped entry when one is spare; otherwise it allocates, returning
    // null on failure.
    hashent *e = t->spare;
    if (!e)
        return static_cast<hashent *>(malloc(sizeof(hashent)));
    t->spare = e->next;
    t->nspare--;
    return e;
}

static void drop_entry(hv_hash *t, hashent *e)
{
    // Once 64 spares are kept, further dropped entries go back to the allocator. This bounds what
    // a table holds on to after mass deletion.
    if (t->nspare >= kMaxSpare) {
        free(e);
        return;
    }
    e->next = t->spare;
    t->spare = e;
    t->nspare++;
}

static void free_spares(hv_hash *t)
{
    while (hashent *e = t->spare) {
        t->spare = e->next;
        free(e);
    }
    t->nspare = 0;
}

static void free_entries(hv_hash *t, bool with_destructors)
{
    // Entries are freed straight to the allocator, not the spare list, and every bucket is
    // emptied; the bucket count is left unchanged.
    for (int b = 0; b <= t->mask; ++b) {
        hashent *e = t->buckets[b];
        while (e) {
            hashent *next = e->next;
            if (with_destructors)
                release(t, e->key, e->val);
            free(e);
            e = next;
        }
        t->buckets[b] = nullptr;
    }
    t->count = 0;
}

void hash_destroy(hv_hash *t)
{
    if (!t)
        return;
    // Destructors run whenever either one is set, whether or not hash_dodestr switched them on.
    // Spares are freed afterwards; their keys and values were already handled when they were
    // deleted.
    free_entries(t, t->val_destr || t->key_destr);
    free_spares(t);
    free(t->buckets);
    hash__stats_forget(t);
    free(t);
}

void hash_delete_all(hv_hash *t)
{
    // Unlike hash_destroy, this runs destructors only after hash_dodestr. The bucket array, its
    // size and the spare list are kept.
    if (t)
        free_entries(t, t->destr_on);
}

void hash_set_destr(hv_hash *t, hash_destr_t val_destr, hash_destr_t key_destr)
{
    if (!t)
        return;
    // Only installs the destructors; hash_insert, hash_delete and hash_delete_all call them only
    // after hash_dodestr.
    t->val_destr = val_destr;
    t->key_destr = key_destr;
}

void hash_dodestr(hv_hash *t)
{
    if (t)
        t->destr_on = 1;
}

void hash_undo_destr(hv_hash *t)
{
    if (t)
        t->destr_on = 0;
}

static hashent *find(const hv_hash *t, const void *key)
{
    // A null table finds nothing. Otherwise the link found holds the entry, or null for an absent
    // key.
    return t ? *hash__find_link(t, key) : nullptr;
}

void *hash_lookup(hv_hash *t, const void *key)
{
    hashent *e = find(t, key);
    return e ? e->val : nullptr;
}

void *hash_lookkey(hv_hash *t, const void *key)
{
    hashent *e = find(t, key);
    return e ? e->key : nullptr;
}

void **hash_findaddr(hv_hash *t, const void *key)
{
    hashent *e = find(t, key);
    // The address is that of the value field inside the entry, which a resize relinks but never
    // moves. It lasts until the entry is deleted, after which the entry may be reused from the
    // spare list.
    return e ? &e->val : nullptr;
}

hashent **hash_find_hashent(hv_hash *t, const void *key)
{
    return t ? hash__find_link(t, key) : nullptr;
}

int hash_nelements(hv_hash *t)
{
    return t ? t->count : 0;
}

int hash_get_size(hv_hash *t)
{
    return t ? t->mask + 1 : 0;
}

int hash_orig_size(hv_hash *t)
{
    return t ? t->orig_mask + 1 : 0;
}

static int cannot_resize()
{
    hash_debug_line("hash_do_resize: %s", "Unable to set new hash size or hash cannot resize");
    return -1;
}

// Moves every entry into a new bucket array, keeping the chain order, and
// returns the new bucket count, or -1 with the table unchanged.
static int do_resize(hv_hash *t, const HashResizeMode *m)
{
    if (!t || !m) {
        hash_debug_line("hash_do_resize: %s", "NULL parameter");
        return -1;
    }
    if (HashResizeMode_verify_params(t, m) < 0) {
        hash_debug_line("hash_do_resize: %s", "Illegal resize parameters");
        return -1;
    }
    int old_size = t->mask + 1;
    bool grow;
    // Direction 1 always grows and 2 always shrinks. Direction 3 grows when there are at least as
    // many elements as buckets (count > mask) and shrinks otherwise; any other value refuses.
    if (m->direction == 1)
        grow = true;
    else if (m->direction == 2)
        grow = false;
    else if (m->direction == 3)
        grow = t->count > t->mask;
    else
        return cannot_resize();
    // Growth multiplies by factor and shrinking divides by trigger, then the result is rounded up
    // to a power of two. For 1024 buckets and factor 4 the new size is 4096; for 4096 buckets and
    // trigger 2 it is 2048.
    int64_t target = grow ? int64_t(old_size) * m->factor : old_size / m->trigger;
    int64_t new_size = 1;
    while (new_size < target)
        new_size <<= 1;
    // A size above max_size or below the creation size is rejected, leaving the table untouched.
    if (new_size > m->max_size) {
        hash_debug_line("hash_resize_calc_new_size: New size (%d) excceeds size limit (%d)", int(new_size),
                        m->max_size);
        return cannot_resize();
    }
    if (new_size < t->orig_mask + 1) {
        hash_debug_line("hash_resize_calc_new_size: New size (%d) is lower than orig size (%d)",
                        int(new_size), t->orig_mask + 1);
        return cannot_resize();
    }
    // An unchanged size logs its own message, not cannot_resize's, but the caller still gets -1.
    if (new_size == old_size) {
        hash_debug_line("hash_do_resize: %s",
                        "Original & new hash have the same size. No resize will be done.");
        return -1;
    }
    hash_debug_line("hash_do_resize: Resizing hash from %d to %d (n_elements=%d)", old_size, int(new_size),
                    t->count);
    // Both arrays are allocated before anything moves, so a failed allocation leaves the old table
    // intact.
    hashent **buckets = static_cast<hashent **>(calloc(size_t(new_size), sizeof(hashent *)));
    hashent ***tails = static_cast<hashent ***>(malloc(size_t(new_size) * sizeof(hashent **)));
    if (!buckets || !tails) {
        free(buckets);
        free(tails);
        hash_debug_line("hash_do_resize: %s", "Unable to allocate temporary hash");
        return -1;
    }
    unsigned int new_mask = static_cast<unsigned int>(new_size - 1);
    // tails[b] points at the null link that ends new chain b. Appending there keeps each chain's
    // relative order, where pushing at the head would reverse it.
    for (int64_t b = 0; b < new_size; ++b)
        tails[b] = &buckets[b];
    for (int b = 0; b < old_size; ++b) {
        hashent *e = t->buckets[b];
        while (e) {
            hashent *next = e->next;
            // Every key is hashed again, because the new mask takes a different number of hash
            // bits.
            unsigned int nb = hash__of(t, e->key) & new_mask;
            e->next = nullptr;
            *tails[nb] = e;
            tails[nb] = &e->next;
            e = next;
        }
    }
    // After this, any link into the old bucket array, such as one returned by hash_find_hashent,
    // points at freed memory.
    free(tails);
    free(t->buckets);
    t->buckets = buckets;
    t->mask = int(new_mask);
    // The callback runs only after the new buckets are in place, and it receives the table's user
    // argument.
    if (t->mode.cb)
        t->mode.cb(t, t->arg);
    return int(new_size);
}

int hash_trigger_resize(hv_hash *t, const HashResizeMode *m)
{
    // With no mode given, the table's own is used. If both are null, do_resize reports the null.
    if (!m && t)
        m = &t->mode;
    if (m && m->direction == 0) {
        hash_debug_line("hash_trigger_resize: static resize mode");
        return -1;
    }
    hash_debug_line("hash_trigger_resize: Triggering hash resize");
    // Success is reported as 0 rather than the new size.
    return do_resize(t, m) < 0 ? -1 : 0;
}

static bool resizes(const hv_hash *t, int direction)
{
    // Automatic resizing needs method 1 and a direction equal to the one asked for, or 3 (both).
    return t->mode.method == 1 && (t->mode.direction == direction || t->mode.direction == 3);
}

int hash_insert_at(hv_hash *t, void *key, void *value, hashent **link)
{
    // A null table or link, or a failed allocation, adds nothing and returns 0. Duplicates are not
    // checked, so the link must belong to an absent key and must be fetched after the table last
    // changed.
    if (!t || !link)
        return 0;
    hashent *e = new_entry(t);
    if (!e)
        return 0;
    e->key = key;
    e->val = value;
    // The entry goes in front of whatever the link points at; for an absent key's chain-end link,
    // that is null.
    e->next = *link;
    *link = e;
    int n = ++t->count;
    // Growth starts once count reaches trigger times buckets. With trigger 2 and 1024 buckets, the
    // 2048th element grows the table to 4096 buckets when factor is 4. A failed resize is ignored,
    // and the element stays inserted.
    if (resizes(t, 1) && int64_t(n) >= int64_t(t->mode.trigger) * (t->mask + 1))
        do_resize(t, &t->mode);
    return n;
}

int hash_insert(hv_hash *t, void *key, void *value)
{
    if (!t)
        return 0;
    hashent **link = hash__find_link(t, key);
    hashent *e = *link;
    // An absent key is added at the link just found, so its chain is walked only once.
    if (!e)
        return hash_insert_at(t, key, value, link);
    void *old_key = e->key;
    void *old_val = e->val;
    e->key = key;
    e->val = value;
    // Storing the very object that is already stored must not release it.
    if (t->destr_on)
        release(t, old_key == key ? nullptr : old_key, old_val == value ? nullptr : old_val);
    return 1;
}

void *hash_delete(hv_hash *t, const void *key)
{
    if (!t)
        return nullptr;
    hashent **link = hash__find_link(t, key);
    hashent *e = *link;
    if (!e)
        return nullptr;
    *link = e->next;
    t->count--;
    void *val = e->val;
    if (t->destr_on)
        release(t, e->key, e->val);
    // The entry goes to the spare list or the allocator, so any address hash_findaddr gave for it
    // is no longer valid.
    drop_entry(t, e);
    // Shrinking needs a table that has grown (mask differs from orig_mask) and at most buckets /
    // factor elements. With 4096 buckets and factor 4 it starts at 1024 elements and, with trigger
    // 2, halves the table to 2048 buckets.
    if (resizes(t, 2) && t->mask != t->orig_mask && t->count <= (t->mask + 1) / t->mode.factor)
        do_resize(t, &t->mode);
    return val;
}
