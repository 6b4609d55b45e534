// What the method fuzz targets share: the side that runs one method
// handler as the handshake would, on a connection of the fuzz loop, what it
// sent, and the local method's definitions over a directory of the
// process's own and its proofs.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/fuzz_loop_support.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sic_methods.h"
#include "support/process_scratch.h"

// The handshake's state the method returns to.
constexpr int kFuzzMethodReturn = 8;

// What the handshake around the method saw; the connection's opaque while
// the method does not run.
struct FuzzSide {
    bool returned = false;
    bool ended = false;
};

inline void fuzz_side_end(FwConn *conn)
{
    static_cast<FuzzSide *>(conn->opaque)->ended = true;
    sic__conn_status_release(conn);
}

// A connection on fd run by handler with the side as its opaque, called
// once without input as the handshake enters a method, then left to the
// socket's events.
inline FwConn *fuzz_start_side(int fd, FwConnHandler handler, FuzzSide *side)
{
    FwConn *conn = fwasync_new_conn_e(fuzz_env(), fd);
    if (!conn)
        std::abort();
    sic__conn_status_attach(conn, "lea");
    conn->handler = handler;
    conn->end_cb = fuzz_side_end;
    fwasync_set_opaque(conn, side, nullptr);
    if (handler(conn, nullptr, 0) <= 0)
        fwasync_end_conn(conn);
    else
        fwasync_set_events(conn);
    return conn;
}

// Aborts unless the run ended, and the method returned to the handshake
// exactly when it should (method names it).
inline void fuzz_expect_end(bool ended, const FuzzSide &side, const char *method, bool should_return)
{
    if (!ended) {
        fprintf(stderr, "the method did not end\n");
        std::abort();
    }
    if (side.returned != should_return) {
        fprintf(stderr, "\"%s\" %s to the handshake\n", method,
                side.returned ? "returned" : "did not return");
        std::abort();
    }
}

// Enters the method as the handshake does: pushed with the return state,
// its definitions (or none) as the opaque, and called without input.
inline int fuzz_enter_method(FwConn *conn, FwConnHandler method, void *defs)
{
    if (fwasync_handler_call(conn, method, kFuzzMethodReturn) < 0)
        return -1;
    if (defs)
        fwasync_set_opaque(conn, defs, nullptr);
    return method(conn, nullptr, 0);
}

// The local method's definitions over the process's scratch directory,
// made once per process.
inline sicLocal *fuzz_local_defs()
{
    sicLocal *defs = sicLocalInit(process_scratch_dir().c_str());
    if (!defs)
        std::abort();
    return defs;
}

// Takes what the side sent so far from the peer's end, without waiting;
// true once the side closed the connection. A close that left the peer's
// bytes unread resets the pair, after the side's own bytes were read.
inline bool fuzz_take_sent(int fd, std::string &sent)
{
    char buf[64];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        sent.append(buf, size_t(n));
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A proof of the local method: the HMAC of the secret under the label.
inline std::string fuzz_local_proof(const char *label, const std::string &secret)
{
    unsigned char proof[SIC_LOCAL_SECRET_LEN];
    if (sic__local_proof(label, reinterpret_cast<const unsigned char *>(secret.data()), proof) < 0)
        std::abort();
    return std::string(reinterpret_cast<const char *>(proof), sizeof proof);
}
