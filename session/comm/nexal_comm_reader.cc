// The read handler of a connection's FwConn: a 12-byte header, then the body
// it announces, then the next header. The body is handed on where the FwConn
// holds it and stays valid only while the demultiplexer runs.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session.h"

// The stream cannot be framed any more: the FwConn closes the connection.
static int framing_error()
{
    nexal_set_errno(NEXAL_ERR_BAD_DATAGRAM);
    return -1;
}

int nexal_fwasync_conn_handler(FwConn *conn, void *data, int len)
{
    auto *comm = static_cast<_NexalComm *>(conn->opaque);
    if (!comm)
        return 0;
    if (!data) {
        nexal__comm_drained(comm);
        return 1;
    }
    NexalTcpConn *tcp = comm->tcp;
    _NexalDatagram *dg = &tcp->dg;
    if (!tcp->in_body) {
        if (len != DG_HEADER_LEN) {
            TD_DEBUG_LINE(0, "Bad length..");
            return framing_error();
        }
        dg_set_header(dg, data, DG_HEADER_LEN);
        // Unsigned: a total below 12 wraps to a huge body and is refused too.
        uint32_t body = dg_get_total_length(dg) - DG_HEADER_LEN;
        if (body > static_cast<uint32_t>(NEXAL_MAX_BODY)) {
            TD_DEBUG_LINE(0, "Bad datagram header. killing connection l=%d", static_cast<int>(body));
            return framing_error();
        }
        if (body > 0) {
            tcp->in_body = 1;
            return fwasync_conn_get(conn, body) == 0 ? 1 : -1;
        }
        data = nullptr;
        len = 0;
    }
    tcp->in_body = 0;
    if (dg_set_received_body(dg, data, len) != 0) {
        TD_DEBUG_LINE(0, "Bad datagram length");
        return framing_error();
    }
    // The next header is asked for first, so that a handler that suspends
    // reading keeps it suspended.
    if (fwasync_conn_get(conn, DG_HEADER_LEN) != 0)
        return -1;
    nexal_demultiplex_datagram(comm, dg);
    return 1;
}
