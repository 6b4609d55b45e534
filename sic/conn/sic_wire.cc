// Asking for the next bytes, for the client and server state machines
// alike; the bytes that arrive are read through the bounded reader.
#include <cstdint>

#include "sic/conn/internal/sic_conn_internal.h"

int sic__ask(FwConn *conn, int state, uint32_t len)
{
    conn->value = state;
    return fwasync_conn_get(conn, len) < 0 ? -1 : 1;
}
