// What the method fuzz targets share: the side that runs one method
// handler as the handshake would, on a connection of the fuzz loop, and the
// local method's definitions over a directory of the process's own.
#pragma once

#include <cstdlib>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/fuzz_loop_support.h"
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
