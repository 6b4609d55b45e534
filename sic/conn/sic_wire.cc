// Asking for the next bytes, for the client and server state machines
// alike (the bytes that arrive are read through the bounded reader), and
// gathering the sends of one step into one write.
#include <cstdint>

#include "sic/conn/internal/sic_conn_internal.h"

int sic__ask(FwConn *conn, int state, uint32_t len)
{
    conn->value = state;
    return fwasync_conn_get(conn, len) < 0 ? -1 : 1;
}

// The handler a failed step leaves: called once its queued bytes are
// written, it ends the connection with the step's result.
static int end_after_write(FwConn *conn, void *, int)
{
    return conn->value;
}

// The level that takes the completion call of a write for a handler that
// already waits for input (a completion call would reach it as a call
// without the input it needs): it gives the connection back to that handler
// and asks again for the input held back while the bytes went out.
static int parked(FwConn *conn, void *, int)
{
    const uint32_t len = uint32_t(conn->value);
    if (fwasync_handler_return(conn) < 0)
        return -1;
    return fwasync_conn_get(conn, len) < 0 ? -1 : 1;
}

int sic__sent_more(FwConn *conn, int rc)
{
    // Queued bytes, or bytes already written whose completion call is
    // still to come.
    const bool queued = !conn->closing && conn->out_len > 0;
    if (rc != 1) {
        if (!queued)
            return rc;
        conn->value = rc;
        conn->handler = end_after_write;
        return 1;
    }
    if (!queued || conn->req_len == 0)
        return rc;
    // No input is read before the bytes are out, as when the request came
    // on the write's completion: the peer answers only what it received.
    const uint32_t len = conn->req_len;
    if (fwasync_handler_call(conn, parked, conn->value) < 0)
        return -1;
    conn->value = int(len);
    conn->req_len = 0;
    return 1;
}
