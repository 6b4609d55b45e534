// The record pump of a server session, and the notifications that drive
// it and the application's log-tracking and collected-log-files handlers.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/comm/nexal_comm.h"
#include "session/env/nexal_loop.h"
#include "session/session/nexal_session_record.h"

// A burst ends once this many records were sent, or this many calls had
// nothing to send.
constexpr int BURST_SENT = 50;
constexpr int BURST_IDLE = 50;
// Milliseconds an idle session waits for its next burst when the filter
// time-out is 0: a run on the next loop turn would ask an idle
// application for records on every turn, the loop never sleeping.
constexpr int IDLE_WAIT_MS = 100;

static void scheduled_pump(void *session)
{
    lea_send_50_records(static_cast<_NexalSession *>(session));
}

void lea__server_cancel_pump(_NexalSession *session)
{
    nexal_deschedule(nexal_get_session_env(session), scheduled_pump, session);
}

int lea_send_50_records(_NexalSession *session)
{
    lea_server_state *state = lea__server_state(session);
    if (!state)
        return -1;
    if (state->suspended)
        return 0;
    if (state->ending)
        return -1;
    auto handler = reinterpret_cast<lea_server_session_handler>(
        lea__server_handler(session, LEA_SERVER_SEND_RECORD_HANDLER));
    if (!handler) {
        lea__report("lea_send_50_records: fatal: server_session_send_line is invalid");
        return -1;
    }
    int sent = 0, idle = 0, rc = 0;
    for (;;) {
        rc = handler(session);
        if (rc != LEA_SERVER_RECORD_SENT && rc != LEA_SERVER_NOTHING_NOW && rc != LEA_SERVER_CALL_AGAIN)
            break;
        // The call that finds the burst full has sent its record too: a
        // burst is 51 sends.
        if (sent >= BURST_SENT)
            break;
        if (rc == LEA_SERVER_RECORD_SENT)
            ++sent;
        else if (rc == LEA_SERVER_NOTHING_NOW)
            ++idle;
        if (idle >= BURST_IDLE) {
            int wait = state->filter_timeout > 0 ? state->filter_timeout : IDLE_WAIT_MS;
            nexal_schedule(nexal_get_session_env(session), wait, scheduled_pump, session);
            break;
        }
    }
    return rc == -1 || sent >= BURST_SENT || idle >= BURST_IDLE ? 0 : -1;
}

static int session_handler_result(_NexalSession *session, int32_t tag)
{
    auto handler = reinterpret_cast<lea_server_session_handler>(lea__server_handler(session, tag));
    return handler ? handler(session) : 0;
}

int lea_server_event_handler(_NexalSession *session, int signo)
{
    lea_server_state *state = lea__server_state(session);
    if (!state)
        return 0;
    if (!*_nexal_get_session_opaque_ptr(session)) {
        TD_DEBUG_LINE(0, "lea_server_event_handler: session %d's opaque is NULL",
                      static_cast<int>(session->id));
        return 0;
    }
    switch (signo) {
    case LEA_SERVER_SIG_LOGTRACK:
        return state->no_logtrack ? 0 : session_handler_result(session, LEA_SERVER_LOGTRACK_HANDLER);
    case LEA_SERVER_SIG_COLL_LOGFILES:
        return state->old_client ? 0 : session_handler_result(session, LEA_SERVER_COLL_LOGFILES_HANDLER);
    case NEXAL_SIG_DRAINED:
        lea_send_50_records(session);
        return 0;
    default:
        TD_DEBUG_LINE(0, "lea_server_event_handler: session %d: unknown signal %d received",
                      static_cast<int>(session->id), signo);
        return 0;
    }
}
