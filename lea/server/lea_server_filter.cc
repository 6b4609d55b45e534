// A client's filter registration or withdrawal: the application's
// filter-request handler judges it, and the verdict goes back to the
// client as the filter answer.
#include "lea/client/lea_client.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/codec/dg.h"
#include "session/session/nexal_session.h"

// Bytes of the buffer the answer is built in.
constexpr int ANSWER_SIZE = 1000;

// The verdict: 1 when the server takes no filters, else the handler's
// result. False when the request cannot be read; it is then not answered.
static bool judge(_NexalSession *session, _NexalDatagram *dg, int32_t *action, int32_t *rulebase_id,
                  int *verdict)
{
    auto handler =
        reinterpret_cast<lea_server_filter_handler>(lea__server_handler(session, LEA_SERVER_FILTER_HANDLER));
    if (!handler) {
        // Nobody looks at the rulebase, but the answer names the request
        // it answers: its operation and rulebase id come first.
        if (dg_scanf(dg, "dd", action, rulebase_id) != 0) {
            lea__report("lea_server_demultiplex_datagram: failed to deserialize filter");
            return false;
        }
        *verdict = 1;
        return true;
    }
    nexal_filter_rulebase *rulebase = nullptr;
    dg_start_get(dg);
    if (nexal_dg2filter(dg, &rulebase, action, rulebase_id) != 0) {
        lea__report("lea_server_demultiplex_datagram: failed to deserialize filter");
        return false;
    }
    *verdict = handler(session, rulebase, *action, *rulebase_id);
    if (*verdict != 0)
        lea__report("lea_server_demultiplex_datagram: filter query handler failed");
    nexal_filter_rulebase_destroy(rulebase);
    return true;
}

int lea__server_filter(_NexalSession *session, _NexalDatagram *dg)
{
    int32_t action = 0, rulebase_id = 0;
    int verdict = 0;
    if (!judge(session, dg, &action, &rulebase_id, &verdict))
        return -1;
    char buffer[ANSWER_SIZE];
    _NexalDatagram answer;
    dg_init(&answer, session, NEXAL_LEA_FILTER_ACK, buffer, sizeof buffer);
    if (dg_printf(&answer, "ddd", rulebase_id, action, verdict) != 0) {
        lea__report("lea_server_demultiplex_datagram: failed to add information to datagram");
        return -1;
    }
    if (nexal_send_datagram(session, &answer) != 0) {
        lea__report("lea_server_demultiplex_datagram: failed to send datagram");
        return -1;
    }
    // The verdict is the client's to act on; a refused filter is no reason
    // to end the session.
    return 0;
}
