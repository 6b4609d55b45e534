// Giving an authenticated connection back to the secure channel: the session
// layer's settings come off it and the secure channel's own handler level,
// saved when it handed the connection over, is restored.
#include "session/seam/sic_seam.h"

void nexal_return_handler_to_sic(FwConn *conn)
{
    if (!conn)
        return;
    fwasync_conn_unset_mode(conn, FWASYNC_ONE_CALL);
    conn->end_cb = nullptr;
    conn->timeout_handler = nullptr;
    fwasync_set_timeout(conn, 0);
    fwasync_conn_get(conn, 0);
    fwasync_handler_return(conn);
    if (!conn->closing)
        fwasync_resume_async(conn);
}
