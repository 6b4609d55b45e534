// The sslca session cache over the process's record store.
#include "auth/sslca/sslca_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/internal/sslca_session_memo.h"
#include "base/debug/debug_gate.h"
#include "base/util/secret_bytes.h"
#include "runtime/product/hvfile.h"
#include "trust/store/FileDB.h"
#include "trust/store/fdb.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

std::mutex g_db_mutex;
FileDB *g_db = nullptr;

// Holds the store's lock for one operation.
class DbLock {
public:
    explicit DbLock(FileDB *db) : db_(db), held_(db->Lock() == 0) {}
    ~DbLock()
    {
        if (held_)
            db_->Unlock();
    }
    DbLock(const DbLock &) = delete;
    DbLock &operator=(const DbLock &) = delete;
    bool held() const { return held_; }

private:
    FileDB *db_;
    bool held_;
};

// Reads the key's record into value, the holder that wipes it: the record
// holds a master secret. Whether there is one.
bool read_value(FileDB *db, const char *key, hvSecret &value)
{
    sslca__memo_count_read();
    return db->GetSecret(key, value) >= 0;
}

// The store's keys that begin with prefix, at most limit of them, in the
// order the store hands them out; the caller holds the store's lock.
std::vector<std::string> stored_keys(FileDB *db, const char *prefix, size_t limit)
{
    std::vector<std::string> keys;
    const size_t prefix_len = strlen(prefix);
    FileDB_Iter it(db);
    for (const char *k = it.Next(); k != nullptr && keys.size() < limit; k = it.Next())
        if (strncmp(k, prefix, prefix_len) == 0)
            keys.emplace_back(k);
    it.Destroy();
    return keys;
}

// The store's directory keeps master secrets: whatever mode the directory
// had from an earlier run or the process-wide setting gave it, only the
// owner may enter it.
FileDB *open_db()
{
    const char *base = fw_filename("database", "");
    if (base == nullptr)
        return nullptr;
    std::string name(base);
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    name += "/SessionCache";
    SSLCA_DEBUG("sslca_get_session_db: Using cache file %s", name.c_str());
    auto *db = new (std::nothrow) FileDB(name.c_str(), "1");
    if (db == nullptr)
        return nullptr;
    const char *path = fdb_path(db->Handle());
    if (path == nullptr || db->Locker() == nullptr || chmod(path, 0700) != 0) {
        delete db;
        return nullptr;
    }
    return db;
}

} // namespace

int sslca_session_key(int scheme, const char *peer, char *out, size_t size)
{
    if (scheme < 0 || scheme > 0xffff || peer == nullptr || out == nullptr)
        return -1;
    int n = snprintf(out, size, "%04x%s", static_cast<unsigned>(scheme), peer);
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

hvxSSLsession *sslca_session_from_value(const unsigned char *value, int len, fwKeyHolder *key_holder)
{
    if (value == nullptr || len < SSLCA_SESSION_ID_FIELD)
        return nullptr;
    return hvxSSLsession_FromBuf(value + SSLCA_SESSION_ID_FIELD, len - SSLCA_SESSION_ID_FIELD, key_holder);
}

FileDB *sslca_get_session_db()
{
    std::lock_guard<std::mutex> guard(g_db_mutex);
    if (g_db == nullptr)
        g_db = open_db();
    return g_db;
}

int sslca_session_dir_check(std::string *dir, std::string *why)
{
    const char *base = fw_filename("database", "");
    std::string name = base != nullptr ? base : "database";
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    if (dir != nullptr)
        *dir = name;
    std::string reason;
    struct stat st;
    if (base == nullptr)
        reason = "its name cannot be made";
    else if (stat(name.c_str(), &st) != 0)
        reason = errno == ENOENT ? "missing" : strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        reason = "not a directory";
    // The store makes its files in it.
    else if (access(name.c_str(), W_OK | X_OK) != 0)
        reason = errno == EACCES ? "not writable by this user" : strerror(errno);
    if (reason.empty())
        return 0;
    if (why != nullptr)
        *why = reason;
    return -1;
}

void sslca__session_db_close()
{
    std::lock_guard<std::mutex> guard(g_db_mutex);
    delete g_db;
    g_db = nullptr;
    sslca__memo_forget(nullptr);
}

namespace {

// The record of the key, from memory while its file is unchanged, else read
// and decoded (and remembered); null when there is none or it does not read
// back with the key holder.
hvxSSL_Owned<hvxSSLsession> read_record(FileDB *db, const char *key, fwKeyHolder *key_holder)
{
    SslcaStamp stamp;
    if (!sslca__record_stamp(db, key, &stamp)) {
        SSLCA_DEBUG("sslca_read_session: no cached session");
        return nullptr;
    }
    if (hvxSSL_Owned<hvxSSLsession> known = sslca__memo_record(key, stamp, key_holder))
        return known;
    hvSecret value;
    {
        DbLock lock(db);
        if (!lock.held() || !read_value(db, key, value)) {
            SSLCA_DEBUG("sslca_read_session: failed to get cached session");
            return nullptr;
        }
    }
    hvxSSL_Owned<hvxSSLsession> record(
        sslca_session_from_value(value.data(), static_cast<int>(value.size()), key_holder));
    if (record == nullptr) {
        SSLCA_DEBUG("sslca_read_session: failed create session");
        return nullptr;
    }
    sslca__memo_keep(key, stamp, value.data(), record.get(), key_holder);
    return record;
}

} // namespace

int sslca_read_session(int scheme, const char *peer, hvxSSLsession **out, const char *dir,
                       fwKeyHolder *key_holder)
{
    char key[512];
    if (out == nullptr || dir == nullptr || key_holder == nullptr ||
        sslca_session_key(scheme, peer, key, sizeof key) != 0)
        return -1;
    FileDB *db = sslca_get_session_db();
    if (db == nullptr) {
        SSLCA_DEBUG("sslca_read_session: failed to get session db");
        return -1;
    }
    hvxSSL_Owned<hvxSSLsession> record = read_record(db, key, key_holder);
    if (record == nullptr)
        return -1;
    *out = record.release();
    return 1;
}

void sslca__read_sessions_ahead(int scheme, fwKeyHolder *key_holder)
{
    char prefix[8];
    if (key_holder == nullptr || sslca_session_key(scheme, "", prefix, sizeof prefix) != 0)
        return;
    FileDB *db = sslca_get_session_db();
    if (db == nullptr)
        return;
    std::vector<std::string> keys;
    {
        DbLock lock(db);
        if (!lock.held())
            return;
        keys = stored_keys(db, prefix, SSLCA_SESSIONS_READ_AHEAD);
    }
    for (const std::string &key : keys)
        read_record(db, key.c_str(), key_holder);
}

int sslca_write_session(int scheme, const char *peer, hvxSSLsession *record, const char *dir,
                        fwKeyHolder * /*key_holder*/)
{
    char key[512];
    if (record == nullptr || dir == nullptr || sslca_session_key(scheme, peer, key, sizeof key) != 0)
        return -1;
    FileDB *db = sslca_get_session_db();
    if (db == nullptr) {
        SSLCA_DEBUG("sslca_write_session: failed to get session set");
        return -1;
    }
    unsigned char id[SSLCA_SESSION_ID_FIELD];
    if (hvxSSLsession_GetId(record, id, SSLCA_SESSION_ID_FIELD) != 0) {
        SSLCA_DEBUG("sslca_write_session: failed to get session id");
        return -1;
    }
    DbLock lock(db);
    if (!lock.held())
        return -1;
    // A stored record with the same id stays: the ids are compared before
    // the session is encoded, which a resumed session never needs.
    unsigned char stored[SSLCA_SESSION_ID_FIELD];
    SslcaStamp stamp;
    bool known = sslca__record_stamp(db, key, &stamp) && sslca__memo_id(key, stamp, stored);
    if (!known) {
        hvSecret old;
        known = read_value(db, key, old) && old.size() >= SSLCA_SESSION_ID_FIELD;
        if (known)
            memcpy(stored, old.data(), SSLCA_SESSION_ID_FIELD);
    }
    if (known && memcmp(stored, id, SSLCA_SESSION_ID_FIELD) == 0)
        return 0;
    int len = hvxSSLsession_ToBuf(record, nullptr);
    if (len <= 0) {
        SSLCA_DEBUG("sslca_write_session: failed to convert session to buf");
        return -1;
    }
    // The record holds the session's master secret.
    hvSecret buf(SSLCA_SESSION_ID_FIELD + static_cast<size_t>(len));
    if (hvxSSLsession_ToBuf(record, buf.data() + SSLCA_SESSION_ID_FIELD) != len) {
        SSLCA_DEBUG("sslca_write_session: failed to convert session to buf");
        return -1;
    }
    memcpy(buf.data(), id, SSLCA_SESSION_ID_FIELD);
    sslca__memo_forget(key);
    if (db->Store(key, buf.data(), static_cast<int>(buf.size())) != 0) {
        SSLCA_DEBUG("sslca_write_session: failed to store the session");
        return -1;
    }
    return 0;
}

int sslca_read_session_byId(_hvxSSL *conn, const unsigned char *id, int id_len, void *out, void *key_holder)
{
    _hvxSSLparams *params = conn != nullptr ? conn->params.get() : nullptr;
    if (params == nullptr || out == nullptr || id == nullptr || id_len <= 0 || key_holder == nullptr ||
        hvxSSLparams_GetAppData(params, 1) == nullptr)
        return -1;
    FileDB *db = sslca_get_session_db();
    if (db == nullptr) {
        SSLCA_DEBUG("sslca_read_session_byId: no session db");
        return -1;
    }
    // A longer id than the field holds matches no stored record.
    if (id_len > SSLCA_SESSION_ID_FIELD) {
        SSLCA_DEBUG("sslca_read_session_byId: db doesn't contain session id");
        return -1;
    }
    auto *holder = static_cast<fwKeyHolder *>(key_holder);
    DbLock lock(db);
    if (!lock.held())
        return -1;
    // The store hands keys out in the file system's order; sorted, the
    // first match does not depend on it.
    std::vector<std::string> keys = stored_keys(db, "", SIZE_MAX);
    std::sort(keys.begin(), keys.end());
    for (const std::string &k : keys) {
        // Unchanged records are compared and taken from memory.
        SslcaStamp stamp;
        if (!sslca__record_stamp(db, k.c_str(), &stamp))
            continue;
        unsigned char stored[SSLCA_SESSION_ID_FIELD];
        hvSecret value;
        bool read = false;
        if (!sslca__memo_id(k.c_str(), stamp, stored)) {
            read = read_value(db, k.c_str(), value);
            if (!read || value.size() < SSLCA_SESSION_ID_FIELD)
                continue;
            memcpy(stored, value.data(), SSLCA_SESSION_ID_FIELD);
            sslca__memo_keep(k.c_str(), stamp, stored, nullptr, nullptr);
        }
        if (CRYPTO_memcmp(stored, id, static_cast<size_t>(id_len)) != 0)
            continue;
        hvxSSL_Owned<hvxSSLsession> record = sslca__memo_record(k.c_str(), stamp, holder);
        if (record == nullptr) {
            if (!read && (!read_value(db, k.c_str(), value) || value.size() < SSLCA_SESSION_ID_FIELD)) {
                SSLCA_DEBUG("sslca_read_session_byId: the record of the session id went");
                return -1;
            }
            record.reset(sslca_session_from_value(value.data(), static_cast<int>(value.size()), holder));
            if (record == nullptr) {
                SSLCA_DEBUG("sslca_read_session_byId: failed to convert buf to session");
                return -1;
            }
            sslca__memo_keep(k.c_str(), stamp, value.data(), record.get(), holder);
        }
        // The session callback's caller takes the reference over.
        *static_cast<hvxSSLsession **>(out) = record.release();
        return 0;
    }
    SSLCA_DEBUG("sslca_read_session_byId: db doesn't contain session id");
    return -1;
}
