// What the fuzz target of the sslca session store shares with the check of
// its seeds: the store's records as files, and one input's run with the
// records it holds, and its checks (see sslca_session_store_fuzz.cc for
// the input's form).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/sslca/fuzz/past_tls_support.h"

namespace sslca_fuzz {

// The session store's directory.
inline std::string store_dir()
{
    FileDB *db = sslca_get_session_db();
    const char *path = db ? fdb_path(db->Handle()) : nullptr;
    if (!path)
        std::abort();
    return path;
}

// The store's key of the scheme's record of the peer named.
inline std::string record_key(const std::string &peer_name, int scheme)
{
    char key[512];
    if (sslca_session_key(scheme, peer_name.c_str(), key, sizeof key) != 0)
        std::abort();
    return key;
}

// Empties the store, and what the process remembers of its records.
inline void clear_store()
{
    const std::string dir = store_dir();
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (strncmp(e->d_name, "rec_", 4) == 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    sslca__memo_forget(nullptr);
}

// The record file of the key, as a store of this or another process left
// it.
inline void put_record(const std::string &key, const std::string &bytes)
{
    const std::string path = store_dir() + "/rec_" + key;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || close(fd) != 0)
        std::abort();
}

// The record file of the key; empty when there is none.
inline std::string get_record(const std::string &key)
{
    const Bytes bytes = read_file(store_dir() + "/rec_" + key);
    return std::string(bytes.begin(), bytes.end());
}

// A record of the store and the definitions that read it.
struct Stored {
    int scheme;
    std::string peer_name;
    SSLcaDef *reader;
};

// What reading the record gives: empty when nothing, else the session id,
// the length of the peer chain and the master secret.
inline std::string read_back(const Stored &stored)
{
    hvxSSLsession *record = nullptr;
    if (sslca_read_session(stored.scheme, stored.peer_name.c_str(), &record, stored.reader->dir,
                           SSLcaDef_GetKeyHolder(stored.reader)) != 1)
        return std::string();
    unsigned char id[SSL_MAX_SSL_SESSION_ID_LENGTH] = {};
    unsigned char secret[SSL_MAX_MASTER_KEY_LENGTH] = {};
    hvxSSLsession_GetId(record, id, sizeof id);
    const size_t secret_len = SSL_SESSION_get_master_key(record->ssl_session.get(), secret, sizeof secret);
    std::string what(reinterpret_cast<const char *>(id), sizeof id);
    what += std::to_string(record->peer_chain ? record->peer_chain->Count() : -1) + ":";
    what.append(reinterpret_cast<const char *>(secret), secret_len);
    hvxSSLsession_Free(record);
    return what;
}

// The session a client peer offers for the server's record: the TLS
// session the record holds, in a record of the client's own.
inline hvxSSL_Owned<hvxSSLsession> offer_of(const std::string &value)
{
    hvxSSL_Owned<hvxSSLsession> stored(
        sslca_session_from_value(reinterpret_cast<const unsigned char *>(value.data()), int(value.size()),
                                 SSLcaDef_GetKeyHolder(sslca_world().server)));
    if (!stored || !stored->ssl_session)
        return nullptr;
    hvxSSL_Owned<hvxSSLsession> offer(hvxSSLsession_Save(hvxSSLsession_New()));
    offer->ssl_session.reset(SSL_SESSION_dup(stored->ssl_session.get()));
    if (!offer->ssl_session)
        return nullptr;
    return offer;
}

} // namespace sslca_fuzz

// One input of the target sslca_session_store: the records put, the run,
// its trace and its checks.
inline SslcaRunEnd sslca_session_store_input(const uint8_t *data, size_t size)
{
    using namespace sslca_fuzz;
    const size_t n = std::min(size - 3, size_t(data[1]) << 8 | data[2]);
    const std::string own(reinterpret_cast<const char *>(data) + 3, n);
    const std::string other(reinterpret_cast<const char *>(data) + 3 + n, size - 3 - n);

    SslcaFuzzWorld &world = sslca_world();
    SslcaRunSetup setup;
    setup.server = data[0] & 1;
    setup.own = SslcaOwnList::current;
    static const std::string exchange[2] = {
        sslca_peer_exchange({false, SslcaOwnList::current}, world.pki.crl_current),
        sslca_peer_exchange({true, SslcaOwnList::current}, world.pki.crl_current)};
    // The handler's record is kept under its scheme and its peer's name.
    // The second is kept under the client's name: with the client's scheme
    // the server's view of the session, or, for the server, with a scheme
    // whose key sorts first.
    const Stored records[2] = {{world.scheme(setup), world.expected_name(setup), world.tested(setup)},
                               {setup.server ? 0 : world.scheme(setup), world.pki.client.sic_name,
                                setup.server ? world.server : world.peer_server}};
    clear_store();
    put_record(record_key(records[0].peer_name, records[0].scheme), own);
    if (!other.empty())
        put_record(record_key(records[1].peer_name, records[1].scheme), other);

    hvxSSL_Owned<hvxSSLsession> offer = setup.server ? offer_of(own) : nullptr;
    SslcaRunEnd end = sslca_run(setup, {exchange[setup.server], 16384, offer.get()});
    sslca_trace(setup, end);
    sslca_check_end(setup, end);

    const std::string first = read_back(records[0]);
    if (end.returned && (first.empty() || first.compare(0, end.session_id.size(), end.session_id) != 0)) {
        fprintf(stderr, "the run came back to the channel and the store does not hold its session\n");
        std::abort();
    }
    // Each record as the memory gives it, then as its file does.
    for (const Stored &stored : records) {
        const std::string remembered = read_back(stored);
        sslca__memo_forget(record_key(stored.peer_name, stored.scheme).c_str());
        if (read_back(stored) != remembered) {
            fprintf(stderr, "the record of %s reads back otherwise from memory than from its file\n",
                    stored.peer_name.c_str());
            std::abort();
        }
    }
    return end;
}
