// What both handshake sides do when a connection times out or ends: the
// error the application is told, and its one report of a handshake that
// failed.
#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/peer/fwpeer.h"

void sic__note_timeout(FwConn *conn)
{
    sic_set_errno(conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    // The peer's version is the first thing either side reads of it.
    const SicConnStatus *status = sic__conn_status(conn);
    if (conn->sic_version == 0 && status && status->silent_peer)
        sic_set_step_reason(conn, "%s", status->silent_peer);
    else
        sic_set_step_reason(conn, "the peer did not go on with the secure channel's handshake in time");
}

int sic__timeout_handler(FwConn *conn, void *, int)
{
    TD_DEBUG_LINE(0, "timeout_handler: Timeout on SIC conn %d", conn->fd);
    sic__note_timeout(conn);
    return 0;
}

void sic__handshake_end(FwConn *conn, const char *who, bool tell, FwConnHandler handler, void *opaque)
{
    TD_DEBUG_LINE(0, "%s: for conn id = %d", who, conn->fd);
    sic_note_conn_end(conn);
    sic__deadline_cancel(conn);
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    if (!tell)
        return;
    // A handshake that ended without a cause of its own failed to authenticate.
    if (sic_errno(conn) == 0 && !sic_errmsg(conn))
        sic_set_errno(conn, SIC_ERR_AUTHENTICATION, SIC_TXT_AUTHENTICATION);
    if (handler)
        handler(conn, opaque, 0);
}
