// Whether a peer on this host may skip authentication for a service.
#include <arpa/inet.h>
#include <sys/socket.h>

#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync_connect.h"
#include "runtime/net/addr_print.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_method_table.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/internal/query_internal.h"
#include "sic/query/sic_policy_query.h"

// The policy's answer for the local peer of the connection as names; 0 or
// -1.
static int local_bc_policy_query_llb(SicHandle *handle, FwConn *conn, int direction, uint16_t port,
                                     const char *service, int *count, char ***names)
{
    // The loopback address takes the place of the own name and the connection's peer address is
    // the peer, so only rules written for this host and that address answer.
    PMsession_t *session =
        PM_session_init("127.0.0.1", prxaddr(&conn->peer_addr), direction, ntohs(port), service);
    if (!session) {
        TD_DEBUG_LINE(0, "local_bc_policy_query_llb: could not initialize session.");
        return -1;
    }
    int n = 0;
    PMmethod_t **answer = nullptr;
    // Unlike the other queries, this answer is not filtered by the method table, so the method
    // checked by address stays among the names for fwd_localservice to find.
    int rc = PM_policy_query_ctx(handle->policy, session, &n, &answer, fwasync_get_ctx_id(conn));
    PM_session_free(session);
    if (rc != PM_OK)
        return -1;
    rc = convert_to_str_array(n, answer, names);
    // The records are freed whether or not the copy succeeded; count is set only on success.
    PM_method_array_free(n, answer);
    if (rc != 0)
        return -1;
    *count = n;
    return 0;
}

// 1 when the local peer is exempt; 0 when the peer is not local or the policy names no by-address
// method; -1 on bad arguments or a failed query.
static int fwd_localservice(SicHandle *handle, FwConn *conn, int direction, uint16_t port,
                            const char *service)
{
    if (!handle || !conn || !service) {
        TD_DEBUG_LINE(0, "fwd_localservice: error checking policy.");
        return -1;
    }
    // A peer on another host is never exempt, and 0 here means authentication goes on as usual,
    // not an error.
    if (!fwasync_islocal(conn))
        return 0;
    TD_DEBUG_LINE(0, "fwd_localservice: peer ip is local");
    int count = 0;
    char **names = nullptr;
    if (local_bc_policy_query_llb(handle, conn, direction, port, service, &count, &names) != 0) {
        TD_DEBUG_LINE(0, "fwd_localservice: error checking policy.");
        return -1;
    }
    bool allowed = false;
    // The loop stops at the first by-address method; e.g. names [A, local_ipcheck] exempt the peer
    // on the second name.
    for (int i = 0; i < count && !allowed; ++i)
        allowed = sic_method_by_address(names[i]);
    free_methods_array(names, count);
    if (!allowed) {
        TD_DEBUG_LINE(0, "fwd_localservice: peer ip check not allowed for service %s.", service);
        return 0;
    }
    // Authentication is skipped: leave a trace whatever the debug level.
    TD_ERROR_LINE(0, "fwd_localservice: local peer %s skips authentication on port %u for service %s",
                  prxaddr(&conn->peer_addr), ntohs(port), service);
    return 1;
}

int fwd_client_localservice(SicHandle *handle, FwConn *conn, uint16_t port, const char *service)
{
    return fwd_localservice(handle, conn, PM_OUTBOUND, port, service);
}

int fwd_server_localservice(SicHandle *handle, FwConn *conn, uint16_t port, const char *service)
{
    return fwd_localservice(handle, conn, PM_INBOUND, port, service);
}
