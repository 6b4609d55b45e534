// What the fuzz targets of the "ssl" handlers behind TLS share: a peer that
// makes TLS with the handler under test from a long-term pair of its own
// (it connects to a server's handler and accepts a client's), then sends
// the input's bytes through TLS cut into records of the size the input
// chooses, and then closes; and the files of both ends, the handler's with
// its record of the peer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "auth/method_fuzz_support.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "sic/fuzz_loop_support.h"
#include "sic/names/sic_exchange_names.h"
#include "support/temp_dir.h"

// The peer's address as the handler's record names it.
constexpr const char *kTlsPeerName = "127.0.0.1";

struct TlsPeer {
    sicSSLdh *defs;
    bool accepts; // the peer is the TLS server
    std::string bytes;
    size_t piece;
    size_t sent = 0;
};

enum : int { TLS_PEER_START = 0, TLS_PEER_AFTER_NAMES = 1, TLS_PEER_SENDING = 2 };

inline int tls_peer_handler(FwConn *conn, void *, int)
{
    auto *peer = static_cast<TlsPeer *>(conn->opaque);
    int rc;
    if (conn->value == TLS_PEER_START && auth_exchange_names_first(conn, &rc))
        return rc;
    switch (conn->value) {
    case TLS_PEER_START:
    case TLS_PEER_AFTER_NAMES: {
        hvxSSL_Owned<_hvxSSLparams> params = ssldh__params(peer->defs);
        conn->value = TLS_PEER_SENDING;
        if (!params)
            rc = -1;
        else if (peer->accepts)
            rc = hvxSSL_fwasync_accept(conn, params.get());
        else
            rc = hvxSSL_fwasync_connect(conn, params.get(), nullptr);
        return rc == 0 ? 1 : -1;
    }
    case TLS_PEER_SENDING:
        // Called after the negotiation and after each piece went out.
        if (peer->sent < peer->bytes.size()) {
            size_t n = std::min(peer->piece, peer->bytes.size() - peer->sent);
            const char *at = peer->bytes.data() + peer->sent;
            peer->sent += n;
            return fwasync_conn_send(conn, at, int(n)) < 0 ? -1 : 1;
        }
        // All sent: the peer goes, as one that has nothing more to say.
        return 0;
    default:
        return -1;
    }
}

// The handler's definitions, which hold a record of the peer, and the
// peer's, whose own pair it makes TLS with; made once for the process.
struct TlsEnds {
    TempDir dir;
    sicSSLdh *handler = sicSSLdh_Init(dir.file("handler.C").c_str(), nullptr, nullptr, 0, nullptr);
    sicSSLdh *peer = sicSSLdh_Init(dir.file("peer.C").c_str(), nullptr, nullptr, 0, nullptr);
};

inline TlsEnds &tls_ends()
{
    static TlsEnds ends;
    return ends;
}

// The handler's record of the peer, written anew for every input (a run
// may learn a value into it): the password, and the peer's DH value when
// it is to be known.
inline void tls_set_record(bool known)
{
    TlsEnds &ends = tls_ends();
    if (sicSSLdh_putkey(ends.handler, kTlsPeerName, "fuzzing-words") != 0)
        std::abort();
    if (!known)
        return;
    unsigned char value[SSLDH_OWN_VALUE_MAX];
    int n = ssldh__own_value(ends.peer, value);
    fwset *record = fwobj_copy(sic_get_kobj(ends.handler->keys, kTlsPeerName));
    if (n < 1 || !record)
        std::abort();
    fwobj_putbinary(record, "dhpubkey", value, n);
    if (sic_write_kobj(ends.handler->keys, kTlsPeerName, record) != 0)
        std::abort();
}

// The codes a run of the method may end with: the channel's and the
// methods'.
inline bool ssldh_fuzz_method_code(int error)
{
    return (error >= 101 && error <= 149) || (error >= 300 && error <= 329);
}

// Runs the handler (a client's when client) on the handler's definitions
// against the peer sending bytes in pieces of the size given, with the
// record knowing the peer's DH value or not. Aborts unless both ends
// finish and the handler ends as a method may: back in the channel without
// an error after the same keys, or with a method error recorded, or
// without one when the peer stopped short.
inline void run_behind_tls(FwConnHandler handler, bool client, bool known, size_t piece, std::string bytes)
{
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    sic_set_my_name(htonl(0x7F000001));
    tls_set_record(known);
    TlsPeer peer{tls_ends().peer, client, std::move(bytes), piece};

    MethodRun tested{handler, tls_ends().handler}, far{tls_peer_handler, &peer};
    tested.peer_version = far.peer_version = AUTH_NAMES_PEER_VERSION;
    int sv[2];
    fuzz_pair(sv);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    FwConn *tested_conn = start_method_run(fuzz_env(), sv[0], &tested);
    FwConn *far_conn = start_method_run(fuzz_env(), sv[1], &far);
    if (!tested_conn || !far_conn)
        std::abort();
    if (!fuzz_turn_until([&] { return tested.ended && far.ended; })) {
        fprintf(stderr, "the handler did not end (state %d)\n", tested.ended ? -1 : tested_conn->value);
        std::abort();
    }
    if (!fuzz_run_ended_well(tested, ssldh_fuzz_method_code))
        std::abort();
    // The peer's bytes can make neither a keyed hash that holds nor its DH
    // value of the handshake, so only the same keys let the handler back
    // into the channel: a record with the peer's value, and a flag that
    // asks neither for a first contact (1) nor for a resynchronisation (2).
    uint32_t flag = 0;
    for (size_t i = 0; i < 4 && i < peer.bytes.size(); i++)
        flag = flag << 8 | uint8_t(peer.bytes[i]);
    const bool same_keys = known && peer.bytes.size() >= 4 && flag != 1 && flag != 2;
    if (tested.returned && !same_keys) {
        fprintf(stderr, "the handler returned without the same keys\n");
        std::abort();
    }
}
