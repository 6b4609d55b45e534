// The client's choice among the methods a server offered.
#include <arpa/inet.h>

#include "base/debug/debug_gate.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/internal/query_internal.h"
#include "sic/query/sic_policy_query.h"

const char *policy_choose(SicHandle *handle, FwConn *conn, const char *own, const char *server, uint16_t port,
                          const char *service, int n_offered, char **offered, int ctx_id)
{
    if (!handle || !own || !server || !service || n_offered < 0)
        return nullptr;
    char peer[SIC_QUERY_NAME_SIZE];
    // The server's name goes through the plug-ins, or is kept as it is when it is a local SIC
    // name, so the policy sees the name its rules use; own is passed as the other name.
    if (!sic__convert_peer_name(handle, conn, own, server, peer)) {
        TD_DEBUG_LINE(0, "policy_choose: could not convert the server's name.");
        return nullptr;
    }
    // Ports arrive in network order and the policy takes host order.
    PMsession_t *session = PM_session_init(own, peer, PM_OUTBOUND, ntohs(port), service);
    if (!session) {
        TD_DEBUG_LINE(0, "policy_choose: could not initialize session");
        return nullptr;
    }
    int count = 0;
    PMmethod_t **answer = nullptr;
    int rc = PM_policy_query_ctx(handle->policy, session, &count, &answer, ctx_id);
    PM_session_free(session);
    if (rc != PM_OK) {
        TD_DEBUG_LINE(0, "policy_choose: Could not answer client policy query");
        return nullptr;
    }
    // sic__choose takes over the answer and frees it on every path.
    return sic__choose(handle, count, answer, n_offered, offered, "policy_choose");
}
