// Chained hash table from a pointer-sized key to a pointer-sized value.
// The pair of hash and compare functions given at creation chooses the key
// kind: integers (the default, also with null functions), C strings, byte
// strings of a fixed length, IPv6 addresses, 20-byte dual addresses or
// tagged addresses. Bucket counts are powers of two. A table may own its
// keys and values through destructors and may grow and shrink by a resize
// mode. Tables are not locked: their owner serialises access.
#pragma once

#include <cstdint>

// Hash functions take (key, user argument); compare functions take (stored
// key, searched key, user argument) and return 0 for equal keys. For byte
// string keys the user argument is the key length.
typedef unsigned int (*hash_func_t)(const void *key, intptr_t arg);
typedef int (*hash_cmp_t)(const void *stored, const void *searched, intptr_t arg);
typedef void (*hash_destr_t)(void *object);

// An integer as the key of a table of integer keys.
inline void *hash_int_key(uintptr_t value)
{
    return reinterpret_cast<void *>(value);
}

struct hv_hash;
typedef void (*hash_resize_cb_t)(hv_hash *table, intptr_t arg);

struct hashent {
    void *key;
    void *val;
    hashent *next;
};

// direction: 0 static, 1 grow only, 2 shrink only, 3 both. Growth multiplies
// the bucket count by factor once the count reaches trigger x buckets;
// shrinking divides it by trigger once the count falls to buckets / factor.
// A resize relinks the entries into the new buckets without reallocating
// them, so entry and value-slot addresses stay valid across it.
struct HashResizeMode {
    int max_size;
    int method;
    int direction;
    int factor;
    int trigger;
    hash_resize_cb_t cb;
};

struct hash_iterator;

// The largest bucket count a resize may reach unless the mode says else.
constexpr int HASH_DEFAULT_MAX_SIZE = 0x20000;

unsigned int hash_intvalue(const void *key, intptr_t arg);
int hash_intcmp(const void *stored, const void *searched, intptr_t arg);
unsigned int hash_strvalue(const void *key, intptr_t arg);
int hash_strcmp(const void *stored, const void *searched, intptr_t arg);
unsigned int hash_bytevalue(const void *key, intptr_t length);
int hash_bytecmp(const void *stored, const void *searched, intptr_t length);
unsigned int hash_addr6value(const void *key, intptr_t arg);
int hash_addr6cmp(const void *stored, const void *searched, intptr_t arg);
unsigned int hash_hvuaddrvalue(const void *key, intptr_t arg);
int hash_hvuaddrcmp(const void *stored, const void *searched, intptr_t arg);
// Tagged address: 16 address bytes and a 32-bit type (1 IPv4, 2 IPv6).
unsigned int hash_hvxaddrvalue(const void *key, intptr_t arg);
int hash_hvxaddrcmp(const void *stored, const void *searched, intptr_t arg);

hv_hash *_hash_create(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, const char *file, int line);
hv_hash *_hash_create_ex(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, int unused, const char *file,
                         int line);
hv_hash *hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                hash_destr_t key_destr, intptr_t arg);
hv_hash *_hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                 hash_destr_t key_destr, intptr_t arg, const char *file, int line);
void hash_destroy(hv_hash *table);
void hash_delete_all(hv_hash *table);
void hash_set_destr(hv_hash *table, hash_destr_t val_destr, hash_destr_t key_destr);
void hash_dodestr(hv_hash *table);
void hash_undo_destr(hv_hash *table);

// 1 when an equal key was present (its entry now holds the new key and
// value), otherwise the element count afterwards; 0 when memory runs out.
int hash_insert(hv_hash *table, void *key, void *value);
void *hash_lookup(hv_hash *table, const void *key);
void *hash_lookkey(hv_hash *table, const void *key);
void **hash_findaddr(hv_hash *table, const void *key);
void *hash_delete(hv_hash *table, const void *key);
// The link that points at the key's entry or, for an absent key, the end
// of its chain, where hash_insert_at can add it.
hashent **hash_find_hashent(hv_hash *table, const void *key);
int hash_insert_at(hv_hash *table, void *key, void *value, hashent **link);
int hash_nelements(hv_hash *table);
int hash_get_size(hv_hash *table);
int hash_orig_size(hv_hash *table);

hash_iterator *hash_iterator_create(hv_hash *table);
void *hash_iterator_next(hash_iterator *it);
void *hash_iterator_next_key(hash_iterator *it);
int hash_iterator_next_ent(hash_iterator *it);
void *hash_iterator_get_key(hash_iterator *it);
void *hash_iterator_get_val(hash_iterator *it);
hashent *hash_iterator_get_hashent(hash_iterator *it);
int hash_iterator_equal(hash_iterator *a, hash_iterator *b);
void hash_iterator_set_begin(hash_iterator *it);
void hash_iterator_set_end(hash_iterator *it);
hash_iterator *hash_iterator_copy(hash_iterator *it);
hash_iterator *hash_find_hashent_new(hv_hash *table, const void *key);
// Deletes the current entry; the iterator is left on the entry that
// followed it, so it stays usable.
void *hash_delete_by_iter(hash_iterator *it);
void hash_iterator_free(hash_iterator *it);
void hash_iterator_destroy(hash_iterator *it);

int HashResizeMode_create(HashResizeMode **mode);
int HashResizeMode_destroy(HashResizeMode *mode);
int HashResizeMode_set_max_size(HashResizeMode *mode, int max_size);
int HashResizeMode_set_direction(HashResizeMode *mode, int direction);
int HashResizeMode_set_method(HashResizeMode *mode, int method, int factor, int trigger);
int HashResizeMode_get_max_size(const HashResizeMode *mode, int *max_size);
int HashResizeMode_get_direction(const HashResizeMode *mode, int *direction);
int HashResizeMode_get_method(const HashResizeMode *mode, int *method, int *factor, int *trigger);
int HashResizeMode_verify_params(hv_hash *table, const HashResizeMode *mode);
int hash_set_dynamic_size(hv_hash *table, const HashResizeMode *mode);
int hash_get_dynamic_size(hv_hash *table, HashResizeMode **mode);
int hash_set_resize_cb(hv_hash *table, hash_resize_cb_t cb);
// Resizes now by the given mode (the table's own when null).
int hash_trigger_resize(hv_hash *table, const HashResizeMode *mode);

// Statistics, kept only when HV_HASH_DEBUG is set.
int hash_debug(hv_hash *table);
void hash_debug_all();
