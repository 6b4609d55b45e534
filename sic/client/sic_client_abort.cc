// Giving up a client connect before it reported: the caller that started it
// is going away and must not be called back.
#include "base/debug/debug_gate.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/client/sic_client.h"
#include "sic/conn/internal/sic_conn_internal.h"

void sic_client_abort(SicClientConn *record)
{
    if (!record || !record->conn) {
        TD_DEBUG_LINE(0, "sic_client_abort: no connect to give up");
        return;
    }
    FwConn *conn = record->conn;
    TD_DEBUG_LINE(0, "sic_client_abort: giving up the connect on conn %d", conn->fd);
    // The end handler still runs when the connection ends; without a handler
    // it tells no one.
    record->app_handler = nullptr;
    // Until the TCP connect completes the record is the connect's opaque
    // without a release: it now goes with the connection.
    if (conn->connecting)
        fwasync_set_opaque(conn, record, sic__client_free);
    sic__deadline_cancel(conn);
    fwasync_end_conn(conn);
}
