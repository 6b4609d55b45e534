// What the certificate cache and the revocation-list cache on disk share:
// the store's place and class, the record key, and the record itself (a
// signed 32-bit expiry, little-endian, then the object's DER).
#pragma once

#include <cstdint>
#include <mutex>

#include "base/debug/debug_gate.h"
#include "base/util/byte_reader.h"
#include "trust/store/FileDB.h"

#define DCACHE_TOPIC(kind, level, ...) TD_TOPIC_LINE((kind).topic, (level), 0, __VA_ARGS__)

struct dcache__kind {
    const char *cls;     // the class, first part of each line's function name
    const char *topic;   // the debug topic
    const char *folder;  // the store's folder below the base path
    const char *what;    // the cache as the garbage collection names it
    const char *key_sep; // between "buf"/"key" and the text in the key lines
};

enum : int { DCACHE_EXPIRY_LEN = 4 };

// The expiry as the record holds it: clamped to the signed 32-bit range,
// little-endian.
void dcache__put_expiry(long expiry, unsigned char out[DCACHE_EXPIRY_LEN]);
// Takes the expiry at the front of a record; false for a record shorter
// than the field.
bool dcache__take_expiry(hvByteReader *record, int32_t *expiry);

// InitPath of both caches: closes the open store and names the new one.
int dcache__init_path(const dcache__kind &kind, const char *base, char **name, FileDB **fdb);
// Init of both caches (under the cache's open lock): opens the store of the class FDB_ENV_LOCK_TYPE
// chooses when none is open and a name is set.
void dcache__init(const dcache__kind &kind, const char *name, FileDB **fdb);
// The key of text followed by suffix (may be null), or null.
char *dcache__key(const dcache__kind &kind, const char *text, const char *suffix);
// The DER of the key's current record: its length, with the record in
// *record (the caller frees it), the DER inside it in *der and its expiry in
// *expiry; -1 when there is none.
int dcache__get(const dcache__kind &kind, FileDB *fdb, const char *key, long now, long *expiry,
                unsigned char **record, const unsigned char **der);
// Writes the record of the DER and expiry; the store's result.
int dcache__store(const dcache__kind &kind, FileDB *fdb, const char *key, const unsigned char *der,
                  unsigned len, long expiry);
int dcache__remove(const dcache__kind &kind, FileDB *fdb, const char *key);
void dcache__collect(const dcache__kind &kind, FileDB *fdb);
void dcache__destroy(FileDB **fdb);
