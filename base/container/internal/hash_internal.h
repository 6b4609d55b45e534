// The table's layout, shared by the sources of the hash table.
#pragma once

#include "base/container/hash.h"
#include "base/debug/debug_gate.h"

struct hv_hash {
    const char *file;
    int line;
    int slot; // place in the statistics registry, -1 when not recorded
    hashent **buckets;
    int count;
    int mask;
    int orig_mask;
    HashResizeMode mode;
    int destr_on;
    hash_func_t hf; // null: integer keys, mixed inline
    hash_cmp_t cf;  // null: keys compared by identity
    hash_destr_t val_destr;
    hash_destr_t key_destr;
    intptr_t arg;
    hashent *spare; // freed entries kept for reuse, chained through next
    int nspare;
};

struct hash_iterator {
    hv_hash *table;
    int bucket; // -1 once the iterator is at its end
    hashent *entry;
};

// Integer keys without a hash function are mixed inline, without a call.
inline unsigned int hash__of(const hv_hash *t, const void *key)
{
    if (!t->hf) {
        intptr_t k = reinterpret_cast<intptr_t>(key);
        return static_cast<unsigned int>(k + (k >> 16));
    }
    return t->hf(key, t->arg);
}

// The link that points at the key's entry, or the end of its chain.
inline hashent **hash__find_link(const hv_hash *t, const void *key)
{
    hashent **link = &t->buckets[hash__of(t, key) & static_cast<unsigned int>(t->mask)];
    if (t->cf) {
        while (*link && t->cf((*link)->key, key, t->arg) != 0)
            link = &(*link)->next;
    } else {
        while (*link && (*link)->key != key)
            link = &(*link)->next;
    }
    return link;
}

// Statistics registry (HV_HASH_DEBUG): record a new table, forget a
// destroyed one.
void hash__stats_record(hv_hash *t);
void hash__stats_forget(hv_hash *t);

// Debug lines of the hash table, behind the debug gate.
#define hash_debug_line(...) TD_DEBUG_LINE(0, __VA_ARGS__)
