// Runs the "ssl" server handler against arbitrary bytes a TLS peer sends
// after the handshake (its flag, lengths, hashes and DH values), cut into
// TLS records of the sizes the input chooses.
//   byte 0: bit 0 set: the server already knows the peer's DH value (so
//           flag 2 leads to a resynchronisation), else it holds only the
//           password; the other bits: the size of each piece sent (1-128)
//   the rest: the peer's bytes
// The server must end: back in the channel without an error, or with a
// method error recorded, or without one when the peer stopped short.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "auth/ssl/hvxssl_conn.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "sic/fuzz_loop_support.h"
#include "sic/names/sic_exchange_names.h"
#include "support/temp_dir.h"

namespace {

constexpr const char *kPeer = "127.0.0.1";

// The fuzzing peer: the address exchange, TLS with its own long-term pair,
// then the input's bytes piece by piece, and then it closes.
struct Peer {
    sicSSLdh *defs;
    std::string bytes;
    size_t piece;
    size_t sent = 0;
};

enum : int { P_START = 0, P_AFTER_NAMES = 1, P_SENDING = 2 };

int peer_handler(FwConn *conn, void *, int)
{
    auto *peer = static_cast<Peer *>(conn->opaque);
    int rc;
    if (conn->value == P_START && auth_exchange_names_first(conn, &rc))
        return rc;
    switch (conn->value) {
    case P_START:
    case P_AFTER_NAMES: {
        _hvxSSLparams *params = ssldh__params(peer->defs);
        conn->value = P_SENDING;
        rc = params ? hvxSSL_fwasync_connect(conn, params, nullptr) : -1;
        hvxSSLparams_Free(params);
        return rc == 0 ? 1 : -1;
    }
    case P_SENDING:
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

struct Files {
    TempDir dir;
    sicSSLdh *server = sicSSLdh_Init(dir.file("server.C").c_str(), nullptr, nullptr, 0, nullptr);
    sicSSLdh *client = sicSSLdh_Init(dir.file("client.C").c_str(), nullptr, nullptr, 0, nullptr);
};

Files &files()
{
    static Files f;
    return f;
}

// The server's record of the peer: the password, and the peer's DH value
// when it is to be known.
void set_record(bool known)
{
    Files &f = files();
    if (sicSSLdh_putkey(f.server, kPeer, "fuzzing-words") != 0)
        std::abort();
    if (!known)
        return;
    unsigned char value[SSLDH_OWN_VALUE_MAX];
    int n = ssldh__own_value(f.client, value);
    fwset *record = fwobj_copy(sic_get_kobj(f.server->keys, kPeer));
    if (n < 1 || !record)
        std::abort();
    fwobj_putbinary(record, "dhpubkey", value, n);
    if (sic_write_kobj(f.server->keys, kPeer, record) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    sic_set_my_name(htonl(0x7F000001));
    set_record(data[0] & 1);
    Peer peer{files().client, std::string(reinterpret_cast<const char *>(data) + 1, size - 1),
              size_t(data[0] >> 1) + 1};

    MethodRun server{auth_SSLdh_srv_handler, files().server}, client{peer_handler, &peer};
    server.peer_version = client.peer_version = AUTH_NAMES_PEER_VERSION;
    int sv[2];
    fuzz_pair(sv);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    FwConn *server_conn = start_method_run(fuzz_env(), sv[0], &server);
    FwConn *client_conn = start_method_run(fuzz_env(), sv[1], &client);
    if (!server_conn || !client_conn)
        std::abort();
    bool ended = fuzz_turn_until([&] { return server.ended && client.ended; });
    if (!ended) {
        fprintf(stderr, "the server did not end (state %d)\n", server.ended ? -1 : server_conn->value);
        std::abort();
    }
    bool method_error =
        (server.error >= 101 && server.error <= 149) || (server.error >= 300 && server.error <= 329);
    if (server.returned ? server.error != 0 : server.error != 0 && !method_error) {
        fprintf(stderr, "returned %d with error %d\n", server.returned, server.error);
        std::abort();
    }
    return 0;
}
