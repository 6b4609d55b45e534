// What a session can ask about its authenticated connection: the method and
// service it runs, its peer's SIC name, whether its TLS session was
// resumed, and the SIC error of a handshake that failed. The peer's
// certificate hash is on the identity side.

#include "auth/ssl/conn/hvxssl_conn.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "session/session/nexal_session_record.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_handle.h"
#include "sic/methods/sic_method_table.h"
#include "sic/peer/fwpeer.h"
#include "sic/policy/pm_services.h"

// Returns 0 only when the session is non-null, not flagged closed, and has a COMM that is
// connected, of the auth type, with a TCP part and a connection; otherwise it returns -1. Only a
// null session sets nexal_errno (NEXAL_ERR_NULL_ARG); every other failure is only logged under the
// caller's name. The getters below rely on this check before they call session_conn.
int nexal_check_session_sic_valid(const char *caller, _NexalSession *session)
{
    if (!session) {
        GLUE_DEBUG("%s: NULL session", caller);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalComm *comm = session->comm;
    bool open = !(session->flags & NEXAL_SESSION_CLOSED);
    if (!open || !comm || !(comm->state & NEXAL_COMM_CONNECTED)) {
        GLUE_DEBUG("%s: session not connected", caller);
        return -1;
    }
    if (comm->type != NEXAL_COMM_AUTH || !comm->tcp || !comm->tcp->conn) {
        GLUE_DEBUG("%s: COMM is not of an SIC type", caller);
        return -1;
    }
    return 0;
}

// The connection of a session that passed the check above.
static FwConn *session_conn(_NexalSession *session)
{
    return session->comm->tcp->conn;
}

// Returns null when the session fails the check; otherwise returns the connection's own sic_method
// pointer as it stands.
const char *nexal_sic_get_sic_method(_NexalSession *session)
{
    if (nexal_check_session_sic_valid("nexal_sic_get_sic_method", session) != 0)
        return nullptr;
    return session_conn(session)->sic_method;
}

// The name comes from sic_type. When service_num is given, the service's number is also looked up
// in the SIC policy of the session's handle. If the handle or the policy cannot be had, the call
// returns null even though the name was found, and *service_num is left untouched.
const char *nexal_sic_get_sic_service(_NexalSession *session, int *service_num)
{
    static const char who[] = "nexal_sic_get_sic_service";
    if (nexal_check_session_sic_valid(who, session) != 0)
        return nullptr;
    const char *service = sic_type(session_conn(session));
    if (!service) {
        GLUE_DEBUG("%s: cannot get service name", who);
        return nullptr;
    }
    if (!service_num)
        return service;
    // The id starts at -1 and is only used in the log line below, so it has a defined value
    // whatever the handle lookup writes.
    int ctx_id = -1;
    SicHandle *handle = sic_glue__session_handle(who, session, &ctx_id);
    if (!handle)
        return nullptr;
    _PMpolicy_t *policy = sic_get_policy(handle);
    if (!policy) {
        GLUE_DEBUG("%s: failed to get sic policy from sic env (ctx id=%d)", who, ctx_id);
        return nullptr;
    }
    *service_num = PM_service_get_num(policy, service);
    return service;
}

// Returns null both when the session fails the check and when the connection has no peer.
const char *nexal_sic_get_peer_sic_name(_NexalSession *session)
{
    if (nexal_check_session_sic_valid("nexal_sic_get_peer_sic_name", session) != 0)
        return nullptr;
    FwPeer *peer = session_conn(session)->sic_peer;
    return peer ? FwPeer_sicname(peer) : nullptr;
}

// On success it returns 0 and stores hvxSSL_session_hit in *resumed. It returns -1 for null
// arguments (with errno set), for a method outside the TLS families, or for a connection without
// TLS.
int nexal_sic_get_tls_resumed(_NexalSession *session, int *resumed)
{
    static const char who[] = "nexal_sic_get_tls_resumed";
    if (!session || !resumed) {
        GLUE_DEBUG("%s: bad arguments", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // The session check runs inside this call; a session that fails it gives a null method, which
    // the log below prints as "undefined".
    const char *method = nexal_sic_get_sic_method(session);
    const SicMethodRow *row = sic_method_row(method);
    // Only these families put TLS on the connection; the transport of any
    // other method is no TLS connection to ask.
    const bool over_tls =
        row && (row->family == SicMethodFamily::ssldh || row->family == SicMethodFamily::sslca ||
                row->family == SicMethodFamily::asym_sslca);
    if (!over_tls) {
        GLUE_DEBUG("%s: sic_method %s does not run over TLS", who, method ? method : "undefined");
        return -1;
    }
    const _hvxSSL *tls = hvxSSL_fwasyncGetSSL(session_conn(session));
    if (!tls) {
        GLUE_DEBUG("%s: conn without ssl", who);
        return -1;
    }
    *resumed = hvxSSL_session_hit(tls);
    return 0;
}

// Unlike the getters above, this one only needs an auth-type COMM, not an open or connected
// session. That lets it report the error a failed handshake left behind. The code is copied as it
// is, and a missing message becomes "No SIC Error". It logs under the name "nexal_get_sic_status".
int nexal_get_sic_error(_NexalSession *session, int *code, const char **text)
{
    static const char who[] = "nexal_get_sic_status";
    if (!session || !code || !text) {
        GLUE_DEBUG("%s: bad arguments", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalComm *comm = session->comm;
    if (!comm) {
        GLUE_DEBUG("%s: session has no COMM", who);
        return -1;
    }
    if (comm->type != NEXAL_COMM_AUTH) {
        GLUE_DEBUG("%s: COMM is not of an SIC type", who);
        return -1;
    }
    *code = comm->sic_errno;
    *text = comm->sic_errmsg ? comm->sic_errmsg : "No SIC Error";
    return 0;
}

// *step receives comm->sic_errstep as it is, which may be null; no default text is put in its
// place.
int nexal_get_sic_error_step(_NexalSession *session, const char **step)
{
    static const char who[] = "nexal_get_sic_error_step";
    if (!session || !step) {
        GLUE_DEBUG("%s: bad arguments", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalComm *comm = session->comm;
    if (!comm || comm->type != NEXAL_COMM_AUTH) {
        GLUE_DEBUG("%s: session has no COMM of an SIC type", who);
        return -1;
    }
    *step = comm->sic_errstep;
    return 0;
}
