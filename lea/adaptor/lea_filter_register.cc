// Registering and withdrawing a rulebase at the LEA server of a client
// session.
#include "lea/adaptor/lea_filter.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/internal/lea_report.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session.h"

// Bytes of the buffers a registration and a withdrawal are built in.
constexpr int REGISTER_SIZE = 65536;
// A withdrawal carries only a rulebase id, hence the much smaller buffer.
constexpr int WITHDRAW_SIZE = 1024;

// The id is taken before anything else, so a failed encode or send still uses up an id, and the
// next registration gets the one after it. The datagram is built in a stack buffer of
// REGISTER_SIZE bytes.
int lea_filter_rulebase_register(_NexalSession *session, const nexal_filter_rulebase *rulebase,
                                 int *rulebase_id)
{
    lea_client_state *state = lea__client_state(session);
    if (!state) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_rulebase_register: invalid session specified");
        return -1;
    }
    int id = ++state->filter.last_rulebase_id;
    if (rulebase_id)
        *rulebase_id = id;
    char buffer[REGISTER_SIZE];
    _NexalDatagram dg;
    dg_init(&dg, session, NEXAL_LEA_FILTER, buffer, sizeof buffer);
    if (nexal_filter_rulebase_register(&dg, rulebase, id) != 0) {
        lea__report("lea_filter_rulebase_register: nexal_filter_rulebase_register failed");
        return -1;
    }
    return nexal_send_datagram(session, &dg);
}

// The id is sent as given; no session state is read or changed, and the id is not checked against
// those already issued.
int lea_filter_rulebase_unregister(_NexalSession *session, int rulebase_id)
{
    char buffer[WITHDRAW_SIZE];
    _NexalDatagram dg;
    dg_init(&dg, session, NEXAL_LEA_FILTER, buffer, sizeof buffer);
    if (nexal_filter_rulebase_unregister(&dg, rulebase_id) != 0) {
        lea__report("lea_filter_rulebase_unregister: nexal_filter_rulebase_unregister failed");
        return -1;
    }
    return nexal_send_datagram(session, &dg);
}
