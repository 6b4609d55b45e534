// The server's demultiplexer: every request a client sends on a server
// session, by its type. The result decides the session's fate: 0 keeps
// it, anything else ends it.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/lea_client.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session_record.h"

static int session_id(const _NexalSession *session)
{
    return static_cast<int>(session->id);
}

// A failed read returns -1 and ends the session before the handler is called.
static int session_request(_NexalSession *session, lea_server_state *state, _NexalDatagram *dg)
{
    TD_DEBUG_LINE(0, "NEXAL_LEA_INIT invoked for session %d", session_id(session));
    lea_server_request request;
    if (lea__server_read_request(dg, &request) != 0)
        return -1;
    // The suspend flag is stored before the pump runs, so a client that starts suspended gets no
    // records until NEXAL_LEA_RESUME.
    state->suspended = request.suspend;
    // A client of the older kind knows neither log tracking nor collected
    // log files.
    state->old_client = request.old_client;
    state->no_logtrack = request.old_client;
    // With no request handler the request is accepted.
    if (auto handler = reinterpret_cast<lea_server_request_handler>(
            lea__server_handler(session, LEA_SERVER_REQUEST_HANDLER))) {
        int rc = handler(session, request.mode, request.file_type, request.name, request.file_id,
                         request.position, request.record);
        // A refusal is returned as is, and any nonzero result ends the session.
        if (rc != 0)
            return rc;
    }
    // Cleared before the pump, which returns -1 at once while ending is set.
    state->ending = 0;
    // The pump's result is ignored: the session is kept whether or not a burst ran.
    lea_send_50_records(session);
    return 0;
}

static int suspend(_NexalSession *session, lea_server_state *state)
{
    TD_DEBUG_LINE(0, "NEXAL_LEA_SUSP invoked for session %d", session_id(session));
    // Set before the acknowledgement, so later pump runs return at once; a failed send ends the
    // session.
    state->suspended = 1;
    return nexal_send_simple_datagram(session, NEXAL_LEA_SUSP_ACK, nullptr, 0);
}

static int resume(_NexalSession *session, lea_server_state *state)
{
    TD_DEBUG_LINE(0, "NEXAL_LEA_RESUME invoked for session %d", session_id(session));
    // Cleared before the pump restarts; a failed acknowledgement ends the session without pumping.
    state->suspended = 0;
    int rc = nexal_send_simple_datagram(session, NEXAL_LEA_RESUME_ACK, nullptr, 0);
    if (rc != 0) {
        TD_DEBUG_LINE(0, "server: nexal_send_simple_datagram failed with retval=%d", rc);
        return rc;
    }
    lea_send_50_records(session);
    return 0;
}

int lea_server_demultiplex_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    lea_server_state *state = lea__server_state(session);
    // Not a server session: -1 ends it.
    if (!state)
        return -1;
    int type = dg_get_datagram_type(dg);
    switch (type) {
    case NEXAL_LEA_INIT:
        return session_request(session, state, dg);
    case NEXAL_LEA_SUSP:
        return suspend(session, state);
    case NEXAL_LEA_RESUME:
        return resume(session, state);
    case NEXAL_LEA_FILTER:
        return lea__server_filter(session, dg);
    default:
        TD_DEBUG_LINE(0, "Bad datagram type %d", type);
        return -2;
    }
}
