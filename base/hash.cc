/*
 * A chained hash table from void-pointer keys to void-pointer values, with a power-of-two bucket
 * array indexed by hash & mask. Keys are hashed and compared through hf and cf with the table's
 * arg, or inline as integers when hf and cf are absent or are the hash_intvalue/hash_intcmp pair.
 * find_link is the single search step, and lookup, insert and delete all start from the link it
 * returns. A table whose mode has method 1 and a direction grows after inserts and shrinks after
 * deletes by relinking its chains. Iterators walk the buckets in index order and hold raw entry
 * pointers into the table.
 */
#include "base/hash.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// count is the number of entries and mask + 1 is the bucket count. orig_mask fixes the smallest
// size that resizing may reach.
struct hv_hash {
  const char *file;
  int line;
  int slot;  // place in the statistics registry, -1 when not recorded
  hashent **buckets;
  int count;
  int mask;
  int orig_mask;
  HashResizeMode mode;
  // When set, replacing, deleting and hash_delete_all run the destructors. hash_destroy runs them
  // whenever one is installed.
  int destr_on;
  hash_func_t hf;  // null: integer keys, mixed inline
  hash_cmp_t cf;   // null: keys compared by identity
  hash_destr_t val_destr;
  hash_destr_t key_destr;
  // Passed to hf, cf and the resize callback; for the byte-key functions it is the key length.
  intptr_t arg;
  hashent *spare;  // freed entries kept for reuse, chained through next
  // Never more than kMaxSpare.
  int nspare;
};

struct hash_iterator {
  hv_hash *table;
  int bucket;  // -1 once the iterator is at its end
  hashent *entry;
};

// Default upper bound on the bucket count in a table's own resize mode.
static constexpr int kDefaultMaxSize = 0x20000;
static constexpr int kMaxBuckets = 1 << 30;
static constexpr int kMaxRecorded = 1024;
// A table that deletes and inserts in turn (a timer heap, a cache) reuses a
// few freed entries instead of going to the allocator each time.
static constexpr int kMaxSpare = 64;

// Debug lines of this module; callers have not tested the debug gate.
static void debug_line(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  va_end(ap);
}

// Keys and values up to 16 are small integers, never pointers to release.
static bool is_object(const void *p) { return reinterpret_cast<uintptr_t>(p) > 16; }

// ---- key kinds ----

static unsigned int signed_bytes_hash(unsigned int h, const unsigned char *p, size_t n) {
  // Bytes are sign-extended, so 0xff adds 0xffffffff, which subtracts 1. Example: the one-byte key
  // 'A' (65) from h 0 gives 65.
  for (size_t i = 0; i < n; ++i) h = ((h << 5) ^ (h >> 3)) + static_cast<unsigned int>(static_cast<signed char>(p[i]));
  return h;
}

static int bytes_order(const void *a, const void *b, size_t n) {
  // The result is normalised to -1, 0 or 1, and a zero length compares equal.
  int rc = n ? memcmp(a, b, n) : 0;
  return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

// The table never calls this itself, because create replaces it with the inline integer path.
unsigned int hash_intvalue(const void *key, intptr_t) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key));
}

// Nonzero means different, as for every compare function here.
int hash_intcmp(const void *stored, const void *searched, intptr_t) { return stored != searched; }

unsigned int hash_strvalue(const void *key, intptr_t) {
  const char *s = static_cast<const char *>(key);
  // The key must be NUL-terminated, and its terminator is not hashed.
  return signed_bytes_hash(0, reinterpret_cast<const unsigned char *>(s), strlen(s));
}

int hash_strcmp(const void *stored, const void *searched, intptr_t) {
  return strcmp(static_cast<const char *>(stored), static_cast<const char *>(searched));
}

unsigned int hash_bytevalue(const void *key, intptr_t length) {
  // A non-positive length hashes every key to 0, and hash_bytecmp then calls all keys equal.
  if (length <= 0) return 0;
  const unsigned char *p = static_cast<const unsigned char *>(key);
  unsigned int h = p[0];
  // Example with bytes {1, 2}: h starts at 1, then ((1 >> 23) + 2) ^ (1 << 8) = 258, and 258 +
  // (258 >> 16) = 258.
  for (intptr_t i = 1; i < length; ++i) h = ((h >> 23) + p[i]) ^ (h << 8);
  return h + (h >> 16);
}

int hash_bytecmp(const void *stored, const void *searched, intptr_t length) {
  return bytes_order(stored, searched, length > 0 ? static_cast<size_t>(length) : 0);
}

unsigned int hash_addr6value(const void *key, intptr_t) {
  // Hashes a fixed 16 bytes, the same length hash_addr6cmp compares.
  return signed_bytes_hash(0, static_cast<const unsigned char *>(key), 16);
}

int hash_addr6cmp(const void *stored, const void *searched, intptr_t) { return bytes_order(stored, searched, 16); }

unsigned int hash_hvuaddrvalue(const void *key, intptr_t) {
  // Hashes a fixed 20 bytes, the same length hash_hvuaddrcmp compares.
  return signed_bytes_hash(0, static_cast<const unsigned char *>(key), 20);
}

int hash_hvuaddrcmp(const void *stored, const void *searched, intptr_t) { return bytes_order(stored, searched, 20); }

// The tagged address record as the address helpers lay it out: 16 address
// bytes (an IPv4 address in the first four) and the type.
struct tagged_address {
  unsigned char addr[16];
  int32_t type;
};

static size_t tagged_length(const tagged_address *a) {
  if (a->type == 1) return 4;
  if (a->type == 2) return 16;
  return 0;
}

unsigned int hash_hvxaddrvalue(const void *key, intptr_t) {
  tagged_address a;
  // Copying the record avoids assuming that the key pointer is aligned for int32_t.
  memcpy(&a, key, sizeof a);
  size_t n = tagged_length(&a);
  // Types other than 1 and 2 all hash to 0 and so share one bucket.
  if (!n) return 0;
  // Seeding with the length makes the start value differ between 4-byte and 16-byte addresses.
  return signed_bytes_hash(static_cast<unsigned int>(n), a.addr, n);
}

// IPv4 sorts before IPv6; IPv4 addresses compare as unsigned 32-bit values,
// IPv6 addresses byte by byte; other types by the whole record.
int hash_hvxaddrcmp(const void *stored, const void *searched, intptr_t) {
  tagged_address a, b;
  memcpy(&a, stored, sizeof a);
  memcpy(&b, searched, sizeof b);
  // The typed order is used only when both types are 1 or 2; otherwise the records compare by all
  // 16 bytes, then by type.
  bool known = (a.type == 1 || a.type == 2) && (b.type == 1 || b.type == 2);
  if (!known) {
    int rc = bytes_order(a.addr, b.addr, 16);
    if (rc) return rc;
    return a.type < b.type ? -1 : (a.type > b.type ? 1 : 0);
  }
  if (a.type != b.type) return a.type == 1 ? -1 : 1;
  if (a.type == 2) return bytes_order(a.addr, b.addr, 16);
  // The four bytes are compared as a native 32-bit integer, so the order follows host byte order.
  uint32_t x, y;
  memcpy(&x, a.addr, 4);
  memcpy(&y, b.addr, 4);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- statistics registry ----

static pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t stats_once = PTHREAD_ONCE_INIT;
static bool stats_on;
static hv_hash *stats_tables[kMaxRecorded];
static int stats_count;

static void stats_read_env() { stats_on = getenv("HV_HASH_DEBUG") != nullptr; }

static void stats_record(hv_hash *t) {
  // The variable is read once per process, so later changes to it have no effect.
  pthread_once(&stats_once, stats_read_env);
  if (!stats_on) return;
  pthread_mutex_lock(&stats_lock);
  // Past 1024 recorded tables, a table keeps slot -1 and is never listed.
  if (stats_count < kMaxRecorded) {
    t->slot = stats_count;
    stats_tables[stats_count++] = t;
  }
  pthread_mutex_unlock(&stats_lock);
}

static void stats_forget(hv_hash *t) {
  if (t->slot < 0) return;
  pthread_mutex_lock(&stats_lock);
  // The last recorded table moves into the freed slot, and its slot field is updated to match.
  hv_hash *last = stats_tables[--stats_count];
  stats_tables[t->slot] = last;
  last->slot = t->slot;
  stats_tables[stats_count] = nullptr;
  pthread_mutex_unlock(&stats_lock);
}

// ---- creation and teardown ----

// The smallest power of two not below the request; 0 asks for 1024.
// Returns -1 when the request is beyond what a table can hold.
static int round_size(int64_t request) {
  if (request == 0) return 1024;
  if (request <= 1) return 1;
  if (request > kMaxBuckets) return -1;
  // Example: 1000 gives 1024 and 1025 gives 2048. Negative requests give 1 through the check
  // above.
  int size = 1;
  while (size < request) size <<= 1;
  return size;
}

hv_hash *_hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                 hash_destr_t key_destr, intptr_t arg, const char *file, int line) {
  int buckets = round_size(size);
  if (buckets < 0) return nullptr;
  // calloc leaves mode.method and mode.direction at zero, so a new table never resizes by itself
  // until a mode is installed.
  hv_hash *t = static_cast<hv_hash *>(calloc(1, sizeof(hv_hash)));
  if (!t) return nullptr;
  t->buckets = static_cast<hashent **>(calloc(static_cast<size_t>(buckets), sizeof(hashent *)));
  if (!t->buckets) {
    free(t);
    return nullptr;
  }
  t->file = file;
  t->line = line;
  t->slot = -1;
  t->mask = buckets - 1;
  t->orig_mask = t->mask;
  t->mode.max_size = kDefaultMaxSize;
  // With hash_intvalue or hash_intcmp the pointer is stored as null, so hash_of and find_link use
  // their inline integer paths. The inline mix differs from hash_intvalue, but every bucket index
  // of the table is computed the same way.
  t->hf = hf == hash_intvalue ? nullptr : hf;
  t->cf = cf == hash_intcmp ? nullptr : cf;
  t->val_destr = val_destr;
  t->key_destr = key_destr;
  t->arg = arg;
  // The table is recorded only when HV_HASH_DEBUG is set.
  stats_record(t);
  return t;
}

hv_hash *_hash_create(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, const char *file, int line) {
  return _hash_create_with_destr(size, hf, cf, nullptr, nullptr, arg, file, line);
}

hv_hash *_hash_create_ex(int size, hash_func_t hf, hash_cmp_t cf, intptr_t arg, int, const char *file, int line) {
  return _hash_create_with_destr(size, hf, cf, nullptr, nullptr, arg, file, line);
}

hv_hash *hash_create_with_destr(int size, hash_func_t hf, hash_cmp_t cf, hash_destr_t val_destr,
                                hash_destr_t key_destr, intptr_t arg) {
  return _hash_create_with_destr(size, hf, cf, val_destr, key_destr, arg, __FILE__, __LINE__);
}

static void release(const hv_hash *t, void *key, void *val) {
  // Values and keys at or below 16 are never passed to the destructors.
  if (t->val_destr && is_object(val)) t->val_destr(val);
  if (t->key_destr && is_object(key)) t->key_destr(key);
}

static hashent *new_entry(hv_hash *t) {
  // A spare entry is reused before the allocator is asked.
  hashent *e = t->spare;
  if (!e) return static_cast<hashent *>(malloc(sizeof(hashent)));
  t->spare = e->next;
  t->nspare--;
  return e;
}

static void drop_entry(hv_hash *t, hashent *e) {
  if (t->nspare >= kMaxSpare) {
    free(e);
    return;
  }
  e->next = t->spare;
  t->spare = e;
  t->nspare++;
}

static void free_spares(hv_hash *t) {
  while (hashent *e = t->spare) {
    t->spare = e->next;
    free(e);
  }
  t->nspare = 0;
}

// Entries are freed outright rather than kept as spares, and the bucket array keeps its size.
static void free_entries(hv_hash *t, bool with_destructors) {
  for (int b = 0; b <= t->mask; ++b) {
    hashent *e = t->buckets[b];
    while (e) {
      hashent *next = e->next;
      if (with_destructors) release(t, e->key, e->val);
      free(e);
      e = next;
    }
    t->buckets[b] = nullptr;
  }
  t->count = 0;
}

void hash_destroy(hv_hash *t) {
  if (!t) return;
  // Destructors run here whenever either one is installed, regardless of destr_on.
  free_entries(t, t->val_destr || t->key_destr);
  free_spares(t);
  free(t->buckets);
  // The table leaves the registry before its memory is freed.
  stats_forget(t);
  free(t);
}

void hash_delete_all(hv_hash *t) {
  if (t) free_entries(t, t->destr_on);
}

void hash_set_destr(hv_hash *t, hash_destr_t val_destr, hash_destr_t key_destr) {
  if (!t) return;
  t->val_destr = val_destr;
  t->key_destr = key_destr;
}

void hash_dodestr(hv_hash *t) {
  if (t) t->destr_on = 1;
}

void hash_undo_destr(hv_hash *t) {
  if (t) t->destr_on = 0;
}

// ---- finding ----

static inline unsigned int hash_of(const hv_hash *t, const void *key) {
  if (!t->hf) {
    intptr_t k = reinterpret_cast<intptr_t>(key);
    // Example: key 0x10005 gives 0x10005 + 0x1 = 0x10006, which is bucket 6 with 16 buckets.
    return static_cast<unsigned int>(k + (k >> 16));
  }
  return t->hf(key, t->arg);
}

static inline hashent **find_link(const hv_hash *t, const void *key) {
  hashent **link = &t->buckets[hash_of(t, key) & static_cast<unsigned int>(t->mask)];
  // cf returns zero on a match. Without cf, keys match only when the pointers are equal.
  if (t->cf) {
    while (*link && t->cf((*link)->key, key, t->arg) != 0) link = &(*link)->next;
  } else {
    while (*link && (*link)->key != key) link = &(*link)->next;
  }
  // The result is the link to the match, or the null link at the end of the chain, where
  // hash_insert_at can add the key without a second search.
  return link;
}

static hashent *find(const hv_hash *t, const void *key) { return t ? *find_link(t, key) : nullptr; }

void *hash_lookup(hv_hash *t, const void *key) {
  hashent *e = find(t, key);
  // A missing key and a stored null value both give null.
  return e ? e->val : nullptr;
}

void *hash_lookkey(hv_hash *t, const void *key) {
  hashent *e = find(t, key);
  return e ? e->key : nullptr;
}

void **hash_findaddr(hv_hash *t, const void *key) {
  hashent *e = find(t, key);
  // A resize relinks entries and never reallocates them, so this address stays valid until the
  // entry is deleted.
  return e ? &e->val : nullptr;
}

hashent **hash_find_hashent(hv_hash *t, const void *key) { return t ? find_link(t, key) : nullptr; }

int hash_nelements(hv_hash *t) { return t ? t->count : 0; }

int hash_get_size(hv_hash *t) { return t ? t->mask + 1 : 0; }

int hash_orig_size(hv_hash *t) { return t ? t->orig_mask + 1 : 0; }

// ---- resizing ----

static int verify_method(int method, int factor, int trigger) {
  // Only method 1 is accepted.
  if (method != 1) {
    debug_line("HashResizeMode_verify_method: Illegal resize method (%d)", method);
    return -1;
  }
  // A zero factor fails without a debug line.
  if (factor == 0) return -1;
  if (factor < 2 || factor > 8) {
    debug_line("HashResizeMode_verify_value: Illegal factor value (%d) should be %d..%d", factor, 2, 8);
    return -1;
  }
  if (trigger < 2 || trigger > 8) {
    debug_line("HashResizeMode_verify_trigger_ratio: Illegal trigger value (%d) should be %d..%d", trigger, 2, 8);
    return -1;
  }
  return 0;
}

int HashResizeMode_verify_params(hv_hash *t, const HashResizeMode *m) {
  if (!m) {
    debug_line("HashResizeMode_verify_params: NULL resize-mode pointer");
    return -1;
  }
  if (verify_method(m->method, m->factor, m->trigger) < 0) return -1;
  // The unsigned cast also rejects negative directions, leaving 0 to 3 as the valid values.
  if (static_cast<unsigned int>(m->direction) > 3) {
    debug_line("HashResizeMode_verify_direction: Illegal resize direction (%d)", m->direction);
    return -1;
  }
  // A mode cannot cap the table below its present size.
  if (t && m->max_size < t->mask + 1) {
    debug_line("HashResizeMode_verify_max_size: Max size (%d) is lower than current hash size (%d)", m->max_size,
               t->mask + 1);
    return -1;
  }
  return 0;
}

static int cannot_resize() {
  debug_line("hash_do_resize: %s", "Unable to set new hash size or hash cannot resize");
  return -1;
}

// Moves every entry into a new bucket array, keeping the chain order, and
// returns the new bucket count, or -1 with the table unchanged.
static int do_resize(hv_hash *t, const HashResizeMode *m) {
  if (!t || !m) {
    debug_line("hash_do_resize: %s", "NULL parameter");
    return -1;
  }
  if (HashResizeMode_verify_params(t, m) < 0) {
    debug_line("hash_do_resize: %s", "Illegal resize parameters");
    return -1;
  }
  int old_size = t->mask + 1;
  bool grow;
  // Direction 1 grows and 2 shrinks. Direction 3 grows while count > mask, that is while there is
  // at least one entry per bucket on average, and shrinks otherwise.
  if (m->direction == 1)
    grow = true;
  else if (m->direction == 2)
    grow = false;
  else if (m->direction == 3)
    grow = t->count > t->mask;
  else
    return cannot_resize();
  // Growing multiplies by factor and shrinking divides by trigger. Example: 64 buckets with factor
  // 4 and trigger 2 give 256 to grow or 32 to shrink, before rounding up to a power of two.
  int64_t target = grow ? int64_t(old_size) * m->factor : old_size / m->trigger;
  int64_t new_size = 1;
  while (new_size < target) new_size <<= 1;
  if (new_size > m->max_size) {
    debug_line("hash_resize_calc_new_size: New size (%d) excceeds size limit (%d)", int(new_size), m->max_size);
    return cannot_resize();
  }
  // Shrinking never goes below the creation size. Example: a table created with 1024 buckets and a
  // shrink target of 256 is refused.
  if (new_size < t->orig_mask + 1) {
    debug_line("hash_resize_calc_new_size: New size (%d) is lower than orig size (%d)", int(new_size),
               t->orig_mask + 1);
    return cannot_resize();
  }
  // Returns -1 with nothing changed; callers treat that as no resize.
  if (new_size == old_size) {
    debug_line("hash_do_resize: %s", "Original & new hash have the same size. No resize will be done.");
    return -1;
  }
  debug_line("hash_do_resize: Resizing hash from %d to %d (n_elements=%d)", old_size, int(new_size), t->count);
  hashent **buckets = static_cast<hashent **>(calloc(size_t(new_size), sizeof(hashent *)));
  // tails[b] points at the last next-link of new bucket b, so appending keeps each chain in its
  // old relative order.
  hashent ***tails = static_cast<hashent ***>(malloc(size_t(new_size) * sizeof(hashent **)));
  if (!buckets || !tails) {
    free(buckets);
    free(tails);
    debug_line("hash_do_resize: %s", "Unable to allocate temporary hash");
    return -1;
  }
  unsigned int new_mask = static_cast<unsigned int>(new_size - 1);
  for (int64_t b = 0; b < new_size; ++b) tails[b] = &buckets[b];
  for (int b = 0; b < old_size; ++b) {
    hashent *e = t->buckets[b];
    while (e) {
      hashent *next = e->next;
      // Each key is hashed again because the new mask selects more or fewer bits.
      unsigned int nb = hash_of(t, e->key) & new_mask;
      e->next = nullptr;
      *tails[nb] = e;
      tails[nb] = &e->next;
      e = next;
    }
  }
  free(tails);
  free(t->buckets);
  t->buckets = buckets;
  t->mask = int(new_mask);
  // The callback runs only after the new buckets are in place.
  if (t->mode.cb) t->mode.cb(t, t->arg);
  return int(new_size);
}

int hash_trigger_resize(hv_hash *t, const HashResizeMode *m) {
  // A null mode means the table's own mode, and a direction of 0 refuses any resize.
  if (!m && t) m = &t->mode;
  if (m && m->direction == 0) {
    debug_line("hash_trigger_resize: static resize mode");
    return -1;
  }
  debug_line("hash_trigger_resize: Triggering hash resize");
  return do_resize(t, m) < 0 ? -1 : 0;
}

static bool resizes(const hv_hash *t, int direction) {
  // The method must be 1, and direction 3 counts for both growing and shrinking.
  return t->mode.method == 1 && (t->mode.direction == direction || t->mode.direction == 3);
}

// ---- insertion and deletion ----

int hash_insert_at(hv_hash *t, void *key, void *value, hashent **link) {
  // link must come from find_link or hash_find_hashent on this table, with no insert, delete or
  // resize since. No duplicate check is made.
  if (!t || !link) return 0;
  hashent *e = new_entry(t);
  if (!e) return 0;
  e->key = key;
  e->val = value;
  e->next = *link;
  *link = e;
  int n = ++t->count;
  // Example: with trigger 2 and 8 buckets, the 16th entry grows the table. The resize result is
  // ignored, and links found before the call no longer apply afterwards.
  if (resizes(t, 1) && int64_t(n) >= int64_t(t->mode.trigger) * (t->mask + 1)) do_resize(t, &t->mode);
  return n;
}

// Returns 1 when an existing key is replaced, and the new count on a real insertion.
int hash_insert(hv_hash *t, void *key, void *value) {
  if (!t) return 0;
  hashent **link = find_link(t, key);
  hashent *e = *link;
  if (!e) return hash_insert_at(t, key, value, link);
  void *old_key = e->key;
  void *old_val = e->val;
  // Both key and value are replaced, so the table now holds the caller's key pointer.
  e->key = key;
  e->val = value;
  // Storing the very object that is already stored must not release it.
  if (t->destr_on) release(t, old_key == key ? nullptr : old_key, old_val == value ? nullptr : old_val);
  return 1;
}

void *hash_delete(hv_hash *t, const void *key) {
  if (!t) return nullptr;
  hashent **link = find_link(t, key);
  hashent *e = *link;
  if (!e) return nullptr;
  *link = e->next;
  t->count--;
  void *val = e->val;
  if (t->destr_on) release(t, e->key, e->val);
  // The entry goes to the spare list rather than straight to free.
  drop_entry(t, e);
  // Example: factor 4, 64 buckets, created with 16; a shrink is tried once count falls to 16.
  // do_resize then divides by trigger, not by factor.
  if (resizes(t, 2) && t->mask != t->orig_mask && t->count <= (t->mask + 1) / t->mode.factor)
    do_resize(t, &t->mode);
  return val;
}

// ---- resize modes ----

int HashResizeMode_create(HashResizeMode **mode) {
  if (!mode) {
    debug_line("HashResizeMode_create: NULL resize-mode pointer");
    return -1;
  }
  *mode = static_cast<HashResizeMode *>(calloc(1, sizeof(HashResizeMode)));
  if (!*mode) {
    debug_line("HashResizeMode_create: Unable to allocate space for HashResizeMode object");
    return -1;
  }
  **mode = HashResizeMode{kDefaultMaxSize, 1, 3, 4, 2, nullptr};
  return 0;
}

int HashResizeMode_destroy(HashResizeMode *mode) {
  if (!mode) {
    debug_line("HashResizeMode_destroy: NULL resize-mode pointer");
    return -1;
  }
  free(mode);
  return 0;
}

int HashResizeMode_set_max_size(HashResizeMode *mode, int max_size) {
  if (!mode) {
    debug_line("HashResizeMode_set_max_size: NULL resize-mode pointer");
    return -1;
  }
  mode->max_size = max_size;
  return 0;
}

int HashResizeMode_set_direction(HashResizeMode *mode, int direction) {
  if (!mode) {
    debug_line("HashResizeMode_set_direction: NULL resize-mode pointer");
    return -1;
  }
  if (static_cast<unsigned int>(direction) > 3) {
    debug_line("HashResizeMode_verify_direction: Illegal resize direction (%d)", direction);
    // An invalid direction leaves direction 3 in the mode and still returns -1.
    mode->direction = 3;
    return -1;
  }
  mode->direction = direction;
  return 0;
}

int HashResizeMode_set_method(HashResizeMode *mode, int method, int factor, int trigger) {
  if (!mode) {
    debug_line("HashResizeMode_set_method: NULL resize-mode pointer");
    return -1;
  }
  // On invalid input the mode is left unchanged.
  if (verify_method(method, factor, trigger) < 0) return -1;
  mode->method = method;
  mode->factor = factor;
  mode->trigger = trigger;
  return 0;
}

int HashResizeMode_get_max_size(const HashResizeMode *mode, int *max_size) {
  if (!mode || !max_size) {
    debug_line("HashResizeMode_get_max_size: NULL parameter (mode=%p; max_size=%p)", static_cast<const void *>(mode),
               static_cast<void *>(max_size));
    return -1;
  }
  *max_size = mode->max_size;
  return 0;
}

int HashResizeMode_get_direction(const HashResizeMode *mode, int *direction) {
  if (!mode || !direction) {
    debug_line("HashResizeMode_get_direction: NULL parameter (mode=%p; direction=%p)",
               static_cast<const void *>(mode), static_cast<void *>(direction));
    return -1;
  }
  *direction = mode->direction;
  return 0;
}

int HashResizeMode_get_method(const HashResizeMode *mode, int *method, int *factor, int *trigger) {
  if (!mode || !method || !factor || !trigger) {
    debug_line("HashResizeMode_get_method: NULL parameter (mode=%p, method=%p, value=%p, trig=%p)",
               static_cast<const void *>(mode), static_cast<void *>(method), static_cast<void *>(factor),
               static_cast<void *>(trigger));
    return -1;
  }
  *method = mode->method;
  *factor = mode->factor;
  *trigger = mode->trigger;
  return 0;
}

int hash_set_dynamic_size(hv_hash *t, const HashResizeMode *mode) {
  if (!t || !mode) {
    debug_line("hash_set_dynamic_size: NULL parameter (hp=%p; mode=%p)", static_cast<void *>(t),
               static_cast<const void *>(mode));
    return -1;
  }
  if (HashResizeMode_verify_params(t, mode) < 0) {
    debug_line("hash_set_dynamic_size: Illegal resize parameters");
    return -1;
  }
  hash_resize_cb_t cb = t->mode.cb;
  // The whole mode is copied, but the table keeps its own callback instead of taking the one in
  // mode.
  t->mode = *mode;
  t->mode.cb = cb;
  return 0;
}

// The pointer returned points into the table, so changes made through it take effect without
// verification.
int hash_get_dynamic_size(hv_hash *t, HashResizeMode **mode) {
  if (!t || !mode) {
    debug_line("hash_get_dynamic_size: NULL parameter (hp=%p; mode=%p)", static_cast<void *>(t),
               static_cast<void *>(mode));
    return -1;
  }
  *mode = &t->mode;
  return 0;
}

int hash_set_resize_cb(hv_hash *t, hash_resize_cb_t cb) {
  if (!t) {
    debug_line("hash_set_resize_cb: NULL hash pointer");
    return -1;
  }
  t->mode.cb = cb;
  return 0;
}

// ---- iteration ----

// Places the iterator on the first entry of the first non-empty bucket from
// the given one on, or at the end.
static void seek_bucket(hash_iterator *it, int from) {
  hv_hash *t = it->table;
  // Empty buckets are skipped, and with no entry left the iterator is at its end.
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

static void advance(hash_iterator *it) {
  if (!it->entry) return;
  // The next entry in the same chain comes before the next bucket.
  if (it->entry->next)
    it->entry = it->entry->next;
  else
    seek_bucket(it, it->bucket + 1);
}

static hash_iterator *new_iterator(hv_hash *t) {
  if (!t) return nullptr;
  hash_iterator *it = static_cast<hash_iterator *>(malloc(sizeof(hash_iterator)));
  if (!it) return nullptr;
  it->table = t;
  it->bucket = -1;
  it->entry = nullptr;
  return it;
}

hash_iterator *hash_iterator_create(hv_hash *t) {
  hash_iterator *it = new_iterator(t);
  if (it) seek_bucket(it, 0);
  return it;
}

void *hash_iterator_next(hash_iterator *it) {
  if (!it || !it->entry) return nullptr;
  // The value is read before advancing, so it belongs to the entry the iterator was on.
  void *val = it->entry->val;
  advance(it);
  return val;
}

void *hash_iterator_next_key(hash_iterator *it) {
  if (!it || !it->entry) return nullptr;
  void *key = it->entry->key;
  advance(it);
  return key;
}

// Unlike the other next calls, this one moves first and then reports whether a current entry
// remains; hash_iterator_get_key and get_val read that entry.
int hash_iterator_next_ent(hash_iterator *it) {
  if (!it || !it->entry) return 0;
  advance(it);
  return it->entry != nullptr;
}

void *hash_iterator_get_key(hash_iterator *it) { return it && it->entry ? it->entry->key : nullptr; }

void *hash_iterator_get_val(hash_iterator *it) { return it && it->entry ? it->entry->val : nullptr; }

hashent *hash_iterator_get_hashent(hash_iterator *it) { return it ? it->entry : nullptr; }

int hash_iterator_equal(hash_iterator *a, hash_iterator *b) {
  if (!a || !b) return a == b;
  if (a->entry || b->entry) return a->entry == b->entry;
  // Two end positions of the same table are equal, since both have bucket -1.
  return a->bucket == b->bucket && a->table == b->table;
}

void hash_iterator_set_begin(hash_iterator *it) {
  if (it) seek_bucket(it, 0);
}

void hash_iterator_set_end(hash_iterator *it) {
  if (!it) return;
  it->bucket = -1;
  it->entry = nullptr;
}

hash_iterator *hash_iterator_copy(hash_iterator *it) {
  hash_iterator *copy = it ? new_iterator(it->table) : nullptr;
  // All fields are copied, so the copy starts at the same position and then moves on its own.
  if (copy) *copy = *it;
  return copy;
}

hash_iterator *hash_find_hashent_new(hv_hash *t, const void *key) {
  hash_iterator *it = new_iterator(t);
  if (!it) return nullptr;
  hashent *e = *find_link(t, key);
  if (e) {
    // The bucket is recomputed so that advancing continues with the next bucket. A missing key
    // leaves the iterator at its end.
    it->bucket = static_cast<int>(hash_of(t, key) & static_cast<unsigned int>(t->mask));
    it->entry = e;
  }
  return it;
}

void *hash_delete_by_iter(hash_iterator *it) {
  if (!it || it->bucket < 0 || !it->entry) return nullptr;
  void *key = it->entry->key;
  // Advancing first moves the iterator off the entry about to be removed; the result is whatever
  // hash_delete returns.
  advance(it);
  return hash_delete(it->table, key);
}

void hash_iterator_free(hash_iterator *it) { free(it); }

void hash_iterator_destroy(hash_iterator *it) { free(it); }

// ---- statistics ----

int hash_debug(hv_hash *t) {
  if (!t) return 0;
  int size = t->mask + 1;
  int used = 0;
  for (int b = 0; b < size; ++b) used += t->buckets[b] != nullptr;
  // A rough byte estimate. Example: 1024 buckets and 100 entries give 4 * (1024 + 300 + 19) =
  // 5372.
  int mem = 4 * (size + 3 * t->count + 19);
  (void)used;
  return mem;
}

void hash_debug_all() {}
