// The log-file list and the collected log files a server may send: the
// list arrives in pieces and becomes the session's list once complete; a
// collected-log-files table replaces the previous one at once.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_collected.h"
#include "lea/tracking/lea_logtrack.h"
#include "session/session/nexal_session_record.h"

static int session_handler_result(_NexalSession *session, int32_t tag)
{
    auto handler = reinterpret_cast<lea_session_handler>(lea__client_handler(session, tag));
    return handler ? handler(session) : 0;
}

int lea__client_logtrack(_NexalSession *session, _NexalDatagram *dg)
{
    lea_logfiles_state &files = lea__client_state(session)->files;
    lea__report("client: got LOGTRACK for session");
    if (!files.incoming) {
        files.incoming = static_cast<lealogtrack_table *>(calloc(1, sizeof(lealogtrack_table)));
        if (!files.incoming || lealogtrack_init(files.incoming, nullptr) != 0) {
            free(files.incoming);
            files.incoming = nullptr;
            lea__report("lea_client_demultiplex_datagram: out of memory for the log-file list");
            return -1;
        }
    }
    switch (lealogtrack_deserialize_logtrack(files.incoming, dg)) {
    case 0:
        lea__report("deserialization ended OK");
        lea__logtrack_table_free(files.parsed);
        files.parsed = files.incoming;
        files.incoming = nullptr;
        files.list_state = 2;
        files.cursor = -1;
        return session_handler_result(session, LEA_LOGTRACK_HANDLER);
    case 1:
        lea__report("deserialization failed");
        return -1;
    case 2:
        lea__report("deserialization ended with no end of logtrack");
        if (files.list_state != 0)
            files.list_state = 1;
        return 0;
    default:
        lea__report("deserialization ended abnormally");
        return -1;
    }
}

int lea__client_coll_logfiles(_NexalSession *session, _NexalDatagram *dg)
{
    lea_logfiles_state &files = lea__client_state(session)->files;
    TD_DEBUG_LINE(0, "client: got COLL_LOGFILES for session %d", static_cast<int>(session->id));
    if (files.collected) {
        // Copies of its entries may keep the old table alive: it must not
        // keep a walk that stands on one of them.
        files.collected->cursor = nullptr;
        leacol_log_destroy(files.collected);
    }
    files.collected = leacol_log_create();
    if (!files.collected || leacol_log_deserialize(files.collected, dg) != 0) {
        lea__report("lea_client_demultiplex_datagram: collected logs deserialize failed. closing session.");
        return -1;
    }
    return session_handler_result(session, LEA_COLL_LOGFILES_HANDLER);
}
