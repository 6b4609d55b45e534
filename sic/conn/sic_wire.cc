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

int sic__sent_more(FwConn *conn, int rc)
{
    if (rc == 1 || conn->closing || conn->out_written >= conn->out_len)
        return rc;
    conn->value = rc;
    conn->handler = end_after_write;
    return 1;
}
