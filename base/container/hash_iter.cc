// Iterators over the entries of a table, in bucket order.
#include <cstdlib>

#include "base/container/internal/hash_internal.h"

// Places the iterator on the first entry of the first non-empty bucket from
// the given one on, or at the end.
static void seek_bucket(hash_iterator *it, int from)
{
    // Buckets are scanned upward from from. If the rest of the table is empty, the iterator is
    // left at the end, marked by bucket -1 and a null entry.
    hv_hash *t = it->table;
    for (int b = from; b <= t->mask; ++b) {
        if (t->buckets[b]) {
            it->bucket = b;
            it->entry = t->buckets[b];
            return;
        }
    }
    it->bucket = -1;
    it->entry = nullptr;
}

static void advance(hash_iterator *it)
{
    if (!it->entry)
        return;
    // The chain is followed while it lasts, then the scan jumps to the next non-empty bucket. At
    // the end, advance does nothing.
    if (it->entry->next)
        it->entry = it->entry->next;
    else
        seek_bucket(it, it->bucket + 1);
}

static hash_iterator *new_iterator(hv_hash *t)
{
    if (!t)
        return nullptr;
    hash_iterator *it = static_cast<hash_iterator *>(malloc(sizeof(hash_iterator)));
    if (!it)
        return nullptr;
    it->table = t;
    // A new iterator starts at the end; each caller then places it where it needs.
    it->bucket = -1;
    it->entry = nullptr;
    return it;
}

hash_iterator *hash_iterator_create(hv_hash *t)
{
    hash_iterator *it = new_iterator(t);
    if (it)
        seek_bucket(it, 0);
    return it;
}

void *hash_iterator_next(hash_iterator *it)
{
    // Returns the current value, then moves on. A loop of these calls visits each entry once, in
    // bucket order and then chain order.
    if (!it || !it->entry)
        return nullptr;
    void *val = it->entry->val;
    advance(it);
    return val;
}

void *hash_iterator_next_key(hash_iterator *it)
{
    if (!it || !it->entry)
        return nullptr;
    void *key = it->entry->key;
    advance(it);
    return key;
}

int hash_iterator_next_ent(hash_iterator *it)
{
    if (!it || !it->entry)
        return 0;
    // Moves first, then reports whether the new position holds an entry, so the entry current
    // before the call is never reported by it.
    advance(it);
    return it->entry != nullptr;
}

void *hash_iterator_get_key(hash_iterator *it)
{
    return it && it->entry ? it->entry->key : nullptr;
}

void *hash_iterator_get_val(hash_iterator *it)
{
    return it && it->entry ? it->entry->val : nullptr;
}

hashent *hash_iterator_get_hashent(hash_iterator *it)
{
    return it ? it->entry : nullptr;
}

int hash_iterator_equal(hash_iterator *a, hash_iterator *b)
{
    if (!a || !b)
        return a == b;
    // Iterators standing on entries are equal only on the same entry. Two at the end compare by
    // bucket and table, so end iterators of different tables differ.
    if (a->entry || b->entry)
        return a->entry == b->entry;
    return a->bucket == b->bucket && a->table == b->table;
}

void hash_iterator_set_begin(hash_iterator *it)
{
    if (it)
        seek_bucket(it, 0);
}

void hash_iterator_set_end(hash_iterator *it)
{
    if (!it)
        return;
    it->bucket = -1;
    it->entry = nullptr;
}

hash_iterator *hash_iterator_copy(hash_iterator *it)
{
    hash_iterator *copy = it ? new_iterator(it->table) : nullptr;
    // The copy takes every field, position included, and must be freed on its own.
    if (copy)
        *copy = *it;
    return copy;
}

hash_iterator *hash_find_hashent_new(hv_hash *t, const void *key)
{
    hash_iterator *it = new_iterator(t);
    if (!it)
        return nullptr;
    hashent *e = *hash__find_link(t, key);
    if (e) {
        // The bucket is recomputed from the key's hash so that advancing continues from the right
        // bucket; an absent key leaves the iterator at the end.
        it->bucket = static_cast<int>(hash__of(t, key) & static_cast<unsigned int>(t->mask));
        it->entry = e;
    }
    return it;
}

void *hash_delete_by_iter(hash_iterator *it)
{
    if (!it || it->bucket < 0 || !it->entry)
        return nullptr;
    void *key = it->entry->key;
    // The iterator moves past the entry before it is deleted, so it never holds the dropped entry;
    // hash_delete then searches for the key again.
    advance(it);
    return hash_delete(it->table, key);
}

void hash_iterator_free(hash_iterator *it)
{
    free(it);
}

// Frees only the iterator, exactly as hash_iterator_free does; the table is not touched.
void hash_iterator_destroy(hash_iterator *it)
{
    free(it);
}
