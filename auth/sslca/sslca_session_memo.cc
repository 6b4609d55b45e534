// The session cache's memory of the records it read: per key, the record
// file's stamp, the id field and the record as decoded.
#include "auth/sslca/internal/sslca_session_memo.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "base/debug/debug_gate.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwRootCA.h"
#include "trust/store/FileDB.h"
#include "trust/store/fdb.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

struct Remembered {
    SslcaStamp stamp;
    unsigned char id[SSLCA_SESSION_ID_FIELD] = {};
    // Decoded with holder, which is only compared.
    hvxSSL_Owned<hvxSSLsession> record;
    const fwKeyHolder *holder = nullptr;

    Remembered() = default;
    Remembered(const Remembered &) = delete;
    Remembered &operator=(const Remembered &) = delete;
    ~Remembered() { OPENSSL_cleanse(id, sizeof id); }
};

std::mutex g_mutex;
std::map<std::string, Remembered> g_memo;
std::atomic<long> g_reads{0};

bool same(const SslcaStamp &a, const SslcaStamp &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_s == b.mtime_s &&
           a.mtime_ns == b.mtime_ns && a.ctime_s == b.ctime_s && a.ctime_ns == b.ctime_ns;
}

// A record of its own with the same session, chain, root and digest. The
// TLS session is duplicated, since a connection's TLS object keeps data
// on the session it is given.
hvxSSL_Owned<hvxSSLsession> copy_record(const hvxSSLsession *from)
{
    hvxSSL_Owned<hvxSSLsession> copy(hvxSSLsession_Save(hvxSSLsession_New()));
    if (copy == nullptr)
        return nullptr;
    copy->cipher_id = from->cipher_id;
    copy->is_new = from->is_new;
    memcpy(copy->md, from->md, sizeof copy->md);
    if (from->ssl_session != nullptr) {
        copy->ssl_session.reset(SSL_SESSION_dup(from->ssl_session.get()));
    }
    if (from->ssl_session != nullptr && copy->ssl_session == nullptr) {
        SSLCA_DEBUG("copy_record: cannot copy the TLS session");
        return nullptr;
    }
    if (from->peer_chain != nullptr) {
        copy->peer_chain.reset(new (std::nothrow) fwCerts(*from->peer_chain));
        if (copy->peer_chain == nullptr) {
            SSLCA_DEBUG("copy_record: cannot copy the peer chain");
            return nullptr;
        }
    }
    copy->root_ca = fwSharePKobj(from->root_ca.get());
    return copy;
}

} // namespace

bool sslca__record_stamp(FileDB *db, const char *key, SslcaStamp *out)
{
    const char *dir = db != nullptr ? fdb_path(db->Handle()) : nullptr;
    if (dir == nullptr || key == nullptr || strchr(key, '/') != nullptr) {
        SSLCA_DEBUG("sslca__record_stamp: no store or a bad key");
        return false;
    }
    // The store's file name of a record.
    std::string path = std::string(dir) + "/rec_" + key;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        SSLCA_DEBUG("sslca__record_stamp: %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    *out = SslcaStamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return true;
}

bool sslca__memo_id(const char *key, const SslcaStamp &stamp, unsigned char *id)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_memo.find(key);
    if (it == g_memo.end() || !same(it->second.stamp, stamp))
        return false;
    memcpy(id, it->second.id, SSLCA_SESSION_ID_FIELD);
    return true;
}

hvxSSL_Owned<hvxSSLsession> sslca__memo_record(const char *key, const SslcaStamp &stamp,
                                               fwKeyHolder *key_holder)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_memo.find(key);
    if (it == g_memo.end() || !same(it->second.stamp, stamp) || it->second.record == nullptr ||
        it->second.holder != key_holder)
        return nullptr;
    hvxSSL_Owned<hvxSSLsession> copy = copy_record(it->second.record.get());
    if (copy == nullptr || copy->peer_chain == nullptr)
        return copy;
    // The checks reading the record makes, against the key holder as it is
    // now: a stored chain counts only while the holder still holds the own
    // certificate the session was made with, and anchors at a root CA it
    // still trusts.
    if (hvxSSLsession_md_match(copy.get(), key_holder) != 0) {
        SSLCA_DEBUG("sslca__memo_record: the key holder no longer holds the session's certificate");
        return nullptr;
    }
    if (!hvxSSLsession_anchor_chain(copy.get(), key_holder)) {
        SSLCA_DEBUG("sslca__memo_record: the chain anchors at no root CA of the key holder");
        return nullptr;
    }
    return copy;
}

void sslca__memo_keep(const char *key, const SslcaStamp &stamp, const unsigned char *id,
                      const hvxSSLsession *record, fwKeyHolder *key_holder)
{
    hvxSSL_Owned<hvxSSLsession> copy = record != nullptr ? copy_record(record) : nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Remembered &entry = g_memo[key];
    if (!same(entry.stamp, stamp)) {
        entry.record.reset();
        entry.holder = nullptr;
    }
    entry.stamp = stamp;
    memcpy(entry.id, id, SSLCA_SESSION_ID_FIELD);
    if (copy != nullptr) {
        entry.record = std::move(copy);
        entry.holder = key_holder;
    }
}

void sslca__memo_forget(const char *key)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (key == nullptr)
        g_memo.clear();
    else
        g_memo.erase(key);
}

long sslca__memo_reads()
{
    return g_reads.load();
}

void sslca__memo_count_read()
{
    g_reads++;
}
