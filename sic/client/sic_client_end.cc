// The client handshake's inactivity time-out and its end: the one report
// to the application of a handshake that failed after the connect.
#include "base/debug/debug_gate.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"

#define CLIENT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

int sic_client_timeout_handler(FwConn *conn, void *, int)
{
    CLIENT_DEBUG("timeout_handler: Timeout on SIC conn %d", conn->fd);
    sic_set_errno(conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    return 0;
}

void sic_client_end_handler(FwConn *conn)
{
    CLIENT_DEBUG("sic_client_end_handler: for conn id = %d", conn->fd);
    sic__deadline_cancel(conn);
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    auto *record = static_cast<SicClientConn *>(conn->opaque);
    // From the given-back state on the application had the connection: it was told.
    if (!record || conn->value == SICC_GIVEN_BACK || !conn->sic_status)
        return;
    if (sic_errno(conn) == 0 && !sic_errmsg(conn))
        sic_set_errno(conn, SIC_ERR_AUTHENTICATION, SIC_TXT_AUTHENTICATION);
    if (record->app_handler)
        record->app_handler(conn, record->app_opaque, 0);
}
