// The queries for old peers, which send no names: the peer is tried by its
// addresses.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug_gate.h"
#include "runtime/net/addr_print.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/internal/query_internal.h"
#include "sic/query/sic_policy_query.h"
#include "sic/settings/sic_settings.h"

// The addresses an old peer is tried by: the one its connection comes
// from, then, only where the setting allows, those it claimed in the names
// exchange (a peer may claim any address).
static std::vector<std::string> peer_addresses(FwConn *conn, FwPeer *peer)
{
    std::vector<std::string> texts;
    if (conn && xaddr_valid(&conn->peer_addr))
        texts.push_back(prxaddr(&conn->peer_addr));
    if (GetSicBcClaimedAddrs() != 1)
        return texts;
    int naddrs = getFwPeer_naddrs(peer);
    for (int i = 0; i < naddrs; ++i) {
        inx_addr_hvt addr;
        if (get_peer_addr_ex(peer, i, &addr) == 0 && xaddr_valid(&addr))
            texts.push_back(prxaddr(&addr));
    }
    return texts;
}

// The answer for the first address of the peer that draws more than
// "deny"; 0, or -1.
static int make_policy_queries(SicHandle *handle, FwConn *conn, const char *name, FwPeer *peer, int direction,
                               uint16_t port, const char *service, int ctx_id, int *count,
                               PMmethod_t ***answer)
{
    for (const std::string &addr : peer_addresses(conn, peer)) {
        PMsession_t *session = PM_session_init(name, addr.c_str(), direction, ntohs(port), service);
        if (!session) {
            TD_DEBUG_LINE(0, "make_policy_queries: could not initialize session.");
            return -1;
        }
        int rc = PM_policy_query_ctx(handle->policy, session, count, answer, ctx_id);
        PM_session_free(session);
        if (rc == PM_OUT_OF_MEMORY)
            return -1;
        if (rc != PM_OK)
            continue;
        if (*count != 1 || strcmp(PM_method_get_name((*answer)[0]), "deny") != 0)
            return 0;
        PM_method_array_free(*count, *answer);
    }
    TD_DEBUG_LINE(0, "make_policy_queries: could not answer policy query");
    return -1;
}

int bc_policy_query(SicHandle *handle, FwConn *conn, const char *src, FwPeer *peer, uint16_t port,
                    const char *service, int *count, char ***names, int ctx_id)
{
    if (!handle || !src || !service || !count || !names)
        return -1;
    int n = 0;
    PMmethod_t **answer = nullptr;
    if (make_policy_queries(handle, conn, src, peer, PM_INBOUND, port, service, ctx_id, &n, &answer) != 0) {
        TD_DEBUG_LINE(0, "bc_policy_query: Could not answer policy query");
        return -1;
    }
    return sic__answer_names(handle, n, answer, count, names);
}

const char *bc_policy_choose(SicHandle *handle, FwConn *conn, const char *own, FwPeer *peer, uint16_t port,
                             const char *service, int n_offered, char **offered, int ctx_id)
{
    if (!handle || !own || !service || n_offered < 0)
        return nullptr;
    int count = 0;
    PMmethod_t **answer = nullptr;
    if (make_policy_queries(handle, conn, own, peer, PM_OUTBOUND, port, service, ctx_id, &count, &answer) !=
        0) {
        TD_DEBUG_LINE(0, "bc_policy_choose: Could not answer client policy query");
        return nullptr;
    }
    return sic__choose(handle, count, answer, n_offered, offered, "bc_policy_choose");
}
