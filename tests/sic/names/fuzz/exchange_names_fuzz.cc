// Runs the address exchange against arbitrary peer bytes over a socket
// pair. The exchange ends; when it returns to its caller the peer record
// holds 1 to 1024 addresses and no error, and a failure records 144.
//   bytes 0-3: the connection's version, big-endian
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_errors.h"
#include "sic/fuzz_loop_support.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/peer/fwpeer.h"

namespace {

struct Caller {
    bool returned = false;
    bool ended = false;
    int naddrs = -1;
    int error = 0;
};

int caller_handler(FwConn *conn, void *, int)
{
    Caller *c = static_cast<Caller *>(conn->opaque);
    if (conn->value == 0) {
        int rc = conn_exchange_names(conn, 5);
        // A very old peer is known at once, without a pushed handler.
        if (rc == 1 && conn->handler == caller_handler && conn->value == 5)
            return caller_handler(conn, nullptr, 0);
        return rc;
    }
    c->returned = conn->value == 5;
    c->naddrs = getFwPeer_naddrs(conn->sic_peer);
    return 0;
}

void caller_end(FwConn *conn)
{
    Caller *c = static_cast<Caller *>(conn->opaque);
    c->ended = true;
    c->error = sic_errno(conn);
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    sic__conn_status_release(conn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    fuzz_env();
    sic_set_my_name(htonl(0x0A000001));
    uint32_t version;
    memcpy(&version, data, 4);
    Caller caller;
    int sv[2];
    fuzz_pair(sv);
    FwConn *conn = fwasync_new_conn_e(fuzz_env(), sv[0]);
    if (!conn)
        std::abort();
    conn->sic_version = ntohl(version);
    conn->sic_peer = FwPeer_create();
    sic__conn_status_attach(conn, "lea");
    conn->handler = caller_handler;
    conn->end_cb = caller_end;
    fwasync_set_opaque(conn, &caller, nullptr);
    if (caller_handler(conn, nullptr, 0) <= 0)
        fwasync_end_conn(conn);
    else
        fwasync_set_events(conn);
    fuzz_feed(sv[1], std::string(reinterpret_cast<const char *>(data) + 4, size - 4));
    bool ended = fuzz_turn_until([&] { return caller.ended; });
    close(sv[1]);
    if (!ended) {
        fprintf(stderr, "the exchange did not end (state %d)\n", conn->value);
        std::abort();
    }
    if (caller.returned && (caller.error != 0 || caller.naddrs < 1 || caller.naddrs > SIC_NAMES_MAX_ADDRS)) {
        fprintf(stderr, "returned with %d addresses, error %d\n", caller.naddrs, caller.error);
        std::abort();
    }
    if (!caller.returned && caller.error != 0 && caller.error != SIC_ERR_EXCHANGE_NAMES) {
        fprintf(stderr, "failed with error %d\n", caller.error);
        std::abort();
    }
    return 0;
}
