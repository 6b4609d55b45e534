// Runs the client side of "deny" or "none" as the client handshake enters
// it, against arbitrary server bytes over a socket pair, and reads the
// server's verdict after a method that returned. "deny" ends the
// connection at once and never returns; "none" returns at once and reads
// nothing, so the verdict is the server's first four bytes.
//   byte 0: bit 0 "none", else "deny"
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/fuzz_loop_support.h"
#include "sic/methods/sic_methods.h"

namespace {

// The handshake's states around the method: the method's return, and the
// verdict read after it.
constexpr int kMethodReturn = 8;
constexpr int kVerdict = 9;

struct Side {
    bool none = false;
    bool returned = false;
    bool verdict_read = false;
    uint32_t verdict = 0;
    bool ended = false;
};

// The handshake around the method: enters it, and once it returned asks
// for the verdict, as the client handshake does.
int side_handler(FwConn *conn, void *data, int len)
{
    Side *side = static_cast<Side *>(conn->opaque);
    if (conn->value == 0) {
        FwConnHandler method = side->none ? auth_none_clnt_handler : auth_deny_clnt_handler;
        if (fwasync_handler_call(conn, method, kMethodReturn) < 0)
            return -1;
        const int rc = method(conn, nullptr, 0);
        if (rc <= 0 || conn->value != kMethodReturn)
            return rc;
    }
    if (conn->value == kMethodReturn) {
        side->returned = true;
        return sic__ask(conn, kVerdict, 4);
    }
    if (conn->value == kVerdict && data && len == 4) {
        uint32_t word;
        memcpy(&word, data, 4);
        side->verdict = ntohl(word);
        side->verdict_read = true;
    }
    return 0;
}

void side_end(FwConn *conn)
{
    static_cast<Side *>(conn->opaque)->ended = true;
    sic__conn_status_release(conn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    Side side;
    side.none = data[0] & 1;
    const std::string server(reinterpret_cast<const char *>(data) + 1, size - 1);

    int sv[2];
    fuzz_pair(sv);
    FwConn *conn = fwasync_new_conn_e(fuzz_env(), sv[0]);
    if (!conn)
        std::abort();
    sic__conn_status_attach(conn, "lea");
    conn->handler = side_handler;
    conn->end_cb = side_end;
    fwasync_set_opaque(conn, &side, nullptr);
    if (side_handler(conn, nullptr, 0) <= 0)
        fwasync_end_conn(conn);
    else
        fwasync_set_events(conn);
    fuzz_feed(sv[1], server);
    const bool ended = fuzz_turn_until([&] { return side.ended; });
    close(sv[1]);
    if (!ended) {
        fprintf(stderr, "the method did not end\n");
        std::abort();
    }
    if (side.returned != side.none) {
        fprintf(stderr, "\"%s\" %s to the handshake\n", side.none ? "none" : "deny",
                side.returned ? "returned" : "did not return");
        std::abort();
    }
    if (side.none && server.size() >= 4) {
        uint32_t first;
        memcpy(&first, server.data(), 4);
        if (!side.verdict_read || side.verdict != ntohl(first)) {
            fprintf(stderr, "the verdict is not the server's first four bytes\n");
            std::abort();
        }
    }
    return 0;
}
