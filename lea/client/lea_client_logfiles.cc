// The log-file list and the collected log files a server may send. Their
// payloads are not decoded by the client yet: the datagrams are taken, so
// that a server that sends them keeps its session, and left unread.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/session/nexal_session_record.h"

int lea__client_logtrack(_NexalSession *, _NexalDatagram *)
{
    lea__report("client: got LOGTRACK for session");
    return 0;
}

int lea__client_coll_logfiles(_NexalSession *session, _NexalDatagram *)
{
    TD_DEBUG_LINE(0, "client: got COLL_LOGFILES for session %d", static_cast<int>(session->id));
    return 0;
}
