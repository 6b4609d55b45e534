// The record path: a record datagram is decoded, handed to the record
// handler with its permutation, and released when the handler returns.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"
#include "session/session/nexal_session_record.h"

int lea__client_record(_NexalSession *session, _NexalDatagram *dg)
{
    lea_client_state *state = lea__client_state(session);
    TD_DEBUG_LINE(0, "client: got RECORD session %d", static_cast<int>(session->id));
    // Before dictionary 0 there are no attributes to index.
    state->attr_perm = nullptr;
    if (state->attr_count > 0 && !lea__reserve_perm(state)) {
        lea__report("lea_client_demultiplex_datagram : malloc failed");
        return -1;
    }
    if (lea_dg2record(dg, session) != 0) {
        lea__report("lea_client_demultiplex_datagram: coulnd't read record info from dg");
        state->attr_perm = nullptr;
        return -1;
    }
    // Only a local filter reads the generic record; the filter's own pass
    // is not part of the client yet.
    nexalrecord_destroy(state->generic);
    state->generic = nullptr;
    int rc = 0;
    if (auto handler =
            reinterpret_cast<lea_record_handler>(lea__client_handler(session, LEA_RECORD_HANDLER))) {
        rc = handler(session, &state->record, state->attr_perm);
        if (rc == -1)
            lea__report("An error occured in the record handler, ending session");
    }
    state->record = {};
    state->attr_perm = nullptr;
    return rc;
}
