// Whether a session runs on a connection the secure channel made.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "session/session/nexal_session_record.h"

// 0 only for an open session whose connection is connected, of the AUTH type and has a TCP
// connection. Only a null session sets nexal_errno; the other refusals leave it as it was. caller
// names the asking function in the debug lines.
int nexal_check_session_sic_valid(const char *caller, _NexalSession *session)
{
    if (!session) {
        TD_DEBUG_LINE(0, "%s: NULL session", caller);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalComm *comm = session->comm;
    bool open = !(session->flags & NEXAL_SESSION_CLOSED);
    if (!open || !comm || !(comm->state & NEXAL_COMM_CONNECTED)) {
        TD_DEBUG_LINE(0, "%s: session not connected", caller);
        return -1;
    }
    // A connected AUTH connection still fails here until its TCP record and that record's
    // connection both exist.
    if (comm->type != NEXAL_COMM_AUTH || !comm->tcp || !comm->tcp->conn) {
        TD_DEBUG_LINE(0, "%s: COMM is not of an SIC type", caller);
        return -1;
    }
    return 0;
}
