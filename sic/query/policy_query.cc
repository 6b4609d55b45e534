// The server's query for a peer that sent its names.
#include <arpa/inet.h>

#include "base/debug/debug_gate.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/internal/query_internal.h"
#include "sic/query/sic_policy_query.h"

int policy_query(SicHandle *handle, FwConn *conn, const char *src, const char *dst, uint16_t port,
                 const char *service, int *count, char ***names)
{
    if (!handle || !src || !dst || !service || !count || !names)
        return -1;
    TD_DEBUG_LINE(0, "policy_query: src : %s dst : %s", src, dst);
    // Without a connection the query runs in context 0.
    int ctx_id = conn ? fwasync_get_ctx_id(conn) : 0;
    char peer[SIC_QUERY_NAME_SIZE];
    // The client's name is converted as in policy_choose; src goes to the plug-ins as the other
    // name and into the session unchanged.
    if (!sic__convert_peer_name(handle, conn, src, dst, peer)) {
        TD_DEBUG_LINE(0, "policy_query: could not convert the peer's name.");
        return -1;
    }
    // Inbound: the methods the client may use toward this server.
    PMsession_t *session = PM_session_init(src, peer, PM_INBOUND, ntohs(port), service);
    if (!session) {
        TD_DEBUG_LINE(0, "policy_query: could not initialize session.");
        return -1;
    }
    int n = 0;
    PMmethod_t **answer = nullptr;
    int rc = PM_policy_query_ctx(handle->policy, session, &n, &answer, ctx_id);
    PM_session_free(session);
    if (rc != PM_OK) {
        TD_DEBUG_LINE(0, "policy_query: Could not answer policy query (%d).", rc);
        return -1;
    }
    // The caller gets only methods the handle can run, without the address-checked one, and frees
    // the names with free_methods_array.
    return sic__answer_names(handle, n, answer, count, names);
}
