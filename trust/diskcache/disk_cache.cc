/*
 * Holds the logic both disk caches share: naming and opening the FileDB store, deriving a record
 * key from a name's text, and packing, reading, removing and sweeping records made of a 4-byte
 * expiry followed by DER. A cache calls dcache__init_path to choose the place and dcache__init,
 * through FDB, to open it lazily, then builds a key with dcache__key before each get, store or
 * remove. A record counts as expired once the time given reaches its expiry, both on a read and in
 * the sweep.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/byte_reader.h"
#include "base/util/strutil.h"
#include "crypto/md/hv_md.h"
#include "trust/diskcache/internal/disk_cache.h"
#include "trust/validate/validate_clock.h"

static const char kVersion[] = "1";

void dcache__put_expiry(long expiry, unsigned char out[DCACHE_EXPIRY_LEN])
{
    // Times beyond the field's range stand at its ends, never wrap round to
    // a time that expired long ago (or lies far ahead).
    if (expiry > INT32_MAX)
        expiry = INT32_MAX;
    if (expiry < INT32_MIN)
        expiry = INT32_MIN;
    // Casting through int32_t and then uint32_t keeps the two's-complement bits; 0x12345678 is
    // written 78 56 34 12, and 3000000000, clamped to 2147483647, is written FF FF FF 7F.
    uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(expiry));
    for (int i = 0; i < DCACHE_EXPIRY_LEN; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool dcache__take_expiry(hvByteReader *record, int32_t *expiry)
{
    // The expiry is stored least significant byte first.
    uint32_t value;
    // Fails for a record shorter than four bytes, which both callers treat as a bad record.
    if (hvreader_take_le32(record, &value) < 0)
        return false;
    *expiry = static_cast<int32_t>(value);
    return true;
}

int dcache__init_path(const dcache__kind &kind, const char *base, char **name, FileDB **fdb)
{
    if (base == nullptr) {
        DCACHE_TOPIC(kind, 1, "%s::InitPath: no path", kind.cls);
        return -1;
    }
    // The records of the old place stay where they are.
    delete *fdb;
    *fdb = nullptr;
    free(*name);
    *name = nullptr;
    // Base "b" gives "b/CertCache" or "b/CrlCache"; the name is only stored here, and the store
    // opens at the next dcache__init.
    const std::string path = std::string(base) + "/" + kind.folder;
    *name = strdup(path.c_str());
    if (*name == nullptr) {
        DCACHE_TOPIC(kind, 1, "%s::InitPath: malloc", kind.cls);
        return -1;
    }
    DCACHE_TOPIC(kind, 1, "%s::InitPath: path= %s", kind.cls, *name);
    return 0;
}

void dcache__init(const dcache__kind &kind, const char *name, FileDB **fdb)
{
    if (*fdb != nullptr || name == nullptr)
        return;
    // The values are compared exactly: "no_lock" is not "NO_LOCK".
    const char *type = getenv("FDB_ENV_LOCK_TYPE");
    if (type != nullptr)
        DCACHE_TOPIC(kind, 1, "%s::Init: FDB_ENV_LOCK_TYPE=%s", kind.cls, type);
    if (type != nullptr && strcmp(type, "NO_LOCK") == 0)
        *fdb = new FileDB(name, kVersion);
    else if (type != nullptr && strcmp(type, "LOCK_WRITE") == 0)
        *fdb = new FileDB_WriteSafe(name, kVersion);
    else
        *fdb = new FileDB_Safe(name, kVersion);
}

char *dcache__key(const dcache__kind &kind, const char *text, const char *suffix)
{
    // Null or empty text gets no key, so every call for a nameless entry fails instead of reaching
    // a common record.
    if (text == nullptr || *text == '\0') {
        DCACHE_TOPIC(kind, 1, "%s::Key: name has no text", kind.cls);
        return nullptr;
    }
    // With text "ab" and suffix "c", the four bytes "abc" and its NUL are hashed.
    std::string buf = std::string(text) + (suffix == nullptr ? "" : suffix);
    DCACHE_TOPIC(kind, 1, "%s::Key: buf%s%s", kind.cls, kind.key_sep, buf.c_str());
    unsigned char digest[16];
    // The text's terminating NUL is part of what is hashed.
    if (hv_md_hashbuf(buf.c_str(), static_cast<unsigned>(buf.size() + 1), digest, sizeof(digest),
                      FW_MD_MD5) != static_cast<int>(sizeof(digest))) {
        DCACHE_TOPIC(kind, 1, "%s::Key: MD5 failed", kind.cls);
        return nullptr;
    }
    // Two hex characters per digest byte plus the NUL: 33 bytes, which the caller frees with free.
    char *key = static_cast<char *>(malloc(2 * sizeof(digest) + 1));
    if (key == nullptr) {
        DCACHE_TOPIC(kind, 1, "%s::Key: malloc", kind.cls);
        return nullptr;
    }
    bytes_to_string(digest, key, sizeof(digest));
    DCACHE_TOPIC(kind, 1, "%s::Key: key%s%s", kind.cls, kind.key_sep, key);
    return key;
}

int dcache__get(const dcache__kind &kind, FileDB *fdb, const char *key, long now, long *expiry,
                unsigned char **record, const unsigned char **der)
{
    *record = nullptr;
    unsigned char *buf = nullptr;
    // A null store or key is handled like a missing record.
    int len = fdb == nullptr || key == nullptr ? -1 : fdb->Get(key, &buf);
    if (len < 0) {
        DCACHE_TOPIC(kind, 1, "%s::Get: record not found", kind.cls);
        return -1;
    }
    hvByteReader in = hvreader_over_int(buf, len);
    int32_t stored = 0;
    // Expired means now has reached the stored expiry: with expiry 1000, now 999 still reads the
    // record and now 1000 does not.
    if (!dcache__take_expiry(&in, &stored) || now >= stored) {
        DCACHE_TOPIC(kind, 1, "%s::Get: old record", kind.cls);
        free(buf);
        return -1;
    }
    // The DER is the rest of the record.
    const int der_len = static_cast<int>(in.left);
    // der is left pointing into buf, which is why the whole buffer goes out in *record and must
    // outlive every use of der.
    hvreader_take_bytes(&in, in.left, der);
    *expiry = stored;
    *record = buf;
    return der_len;
}

int dcache__store(const dcache__kind &kind, FileDB *fdb, const char *key, const unsigned char *der,
                  unsigned len, long expiry)
{
    // The length limit keeps the four-byte expiry plus the DER within int, the length type that
    // FileDB::Store is given.
    if (fdb == nullptr || key == nullptr || der == nullptr || len == 0 ||
        len > static_cast<unsigned>(INT32_MAX - DCACHE_EXPIRY_LEN)) {
        DCACHE_TOPIC(kind, 1, "%s::Store: bad args", kind.cls);
        return -1;
    }
    std::vector<unsigned char> record(DCACHE_EXPIRY_LEN + len);
    dcache__put_expiry(expiry, record.data());
    memcpy(record.data() + DCACHE_EXPIRY_LEN, der, len);
    int rc = fdb->Store(key, record.data(), static_cast<int>(record.size()));
    if (rc < 0)
        DCACHE_TOPIC(kind, 1, "%s::Store: fdb->Store failed", kind.cls);
    return rc;
}

int dcache__remove(const dcache__kind &kind, FileDB *fdb, const char *key)
{
    int rc = fdb == nullptr || key == nullptr ? -1 : fdb->Remove(key);
    if (rc < 0)
        DCACHE_TOPIC(kind, 1, "%s::Remove: fdb->Remove failed (key = %s).", kind.cls, key ? key : "");
    return rc;
}

void dcache__collect(const dcache__kind &kind, FileDB *fdb)
{
    DCACHE_TOPIC(kind, 3, "%s::GarbageCollector: Performing %s garbage collection.", kind.cls, kind.what);
    // The expiries were worked out on the validation clock, so they are
    // compared with it too.
    long now = fwValidate_Now();
    if (now == -1) {
        DCACHE_TOPIC(kind, 1, "%s::GarbageCollector: time", kind.cls);
        return;
    }
    if (fdb == nullptr)
        return;
    // The iterator holds the store's lock for the whole walk, whatever the
    // store's class; the reads and removals inside take it again.
    FileDB_SafeIter iter(fdb);
    while (const char *key = iter.Next()) {
        unsigned char *buf = nullptr;
        int len = fdb->Get(key, &buf);
        hvByteReader in = hvreader_over_int(buf, len);
        int32_t expiry = 0;
        if (len < 0)
            DCACHE_TOPIC(kind, 1, "%s::GarbageCollector: fdb->Get failed (key = %s).", kind.cls, key);
        // A record goes when it cannot be read, holds fewer than four bytes or expires at or
        // before now, the same records dcache__get would refuse.
        if (len < 0 || !dcache__take_expiry(&in, &expiry) || expiry <= now)
            fdb->Remove(key);
        free(buf);
    }
}

void dcache__destroy(FileDB **fdb)
{
    if (*fdb == nullptr)
        return;
    (*fdb)->Destroy();
    // Leaving *fdb null lets the cache's next Init open a new store under the same name.
    delete *fdb;
    *fdb = nullptr;
}
