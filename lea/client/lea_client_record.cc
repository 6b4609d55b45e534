// The record path: a record datagram is decoded, handed to the record
// handler with its permutation, and released when the handler returns.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/adaptor/lea_filter_record.h"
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
    // The local filter, when one is installed, decides what is delivered:
    // the record, another one made from its result, or nothing.
    lea_record_type *delivered = &state->record;
    int filtered =
        lea__local_filter_installed(&state->filter) ? lea__local_filter_record(session, &delivered) : 0;
    nexalrecord_destroy(state->generic);
    state->generic = nullptr;
    int rc = filtered < 0 ? -1 : 0;
    auto handler = reinterpret_cast<lea_record_handler>(lea__client_handler(session, LEA_RECORD_HANDLER));
    if (filtered == 0 && handler) {
        rc = handler(session, delivered, state->attr_perm);
        if (rc == -1)
            lea__report("An error occured in the record handler, ending session");
    }
    if (delivered != &state->record)
        lea_free_rec(delivered);
    state->record = {};
    state->attr_perm = nullptr;
    return rc;
}
