// Authenticated connections of the session layer: opening one to a peer
// entity through the identity that talks to that peer, and taking one back
// when the session layer is done with it.
#include <arpa/inet.h>

#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_auth_type.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "sic/client/sic_client.h"

int nexal_sic_connect(_NexalEntity *own, _NexalEntity *peer, uint32_t peer_ip, uint16_t peer_auth_port,
                      FwConnHandler handler, void *opaque, SicClientConn **pending)
{
    static const char who[] = "nexal_sic_connect";
    if (pending)
        *pending = nullptr;
    if (!own || !own->env || !peer || !handler) {
        GLUE_DEBUG("%s: NULL argument", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalEnv *env = own->env;
    char address[16];
    if (!fw_inet_ntoa(address, peer_ip)) {
        GLUE_DEBUG("%s: fw_inet_ntoa failed", who);
        return -1;
    }
    const char *service = own->sic_service;
    // Peers of the oldest types still listen for the service names of their
    // time.
    if (const char *old_service = nexal_auth_type_old_service(peer->auth_type)) {
        GLUE_DEBUG("%s: using old SIC service name", who);
        service = old_service;
    }
    int ctx_id = -1;
    if (!sic_glue__ctx_for_peer_name(who, env, peer->sic_name, &ctx_id))
        return -1;
    SicHandle *handle = nullptr;
    if (nexal_env_get_sic_handle_by_context_id(env, ctx_id, &handle) != 0 || !handle) {
        GLUE_DEBUG("%s: failed to get sic env by context id (ctx id=%d)", who, ctx_id);
        return -1;
    }
    GLUE_DEBUG("%s: connecting... (ctx id=%d)", who, ctx_id);
    const char *wanted = sic_glue__given(peer->sic_name) ? peer->sic_name : nullptr;
    return sic_client_connect_with_context_id(handle, env->t_env, address, ntohs(peer_auth_port), wanted,
                                              service, handler, opaque, ctx_id, pending);
}

void nexal_return_handler_to_sic(FwConn *conn)
{
    if (!conn)
        return;
    fwasync_conn_unset_mode(conn, FWASYNC_ONE_CALL);
    conn->end_cb = nullptr;
    conn->timeout_handler = nullptr;
    fwasync_set_timeout(conn, 0);
    fwasync_conn_get(conn, 0);
    // The client handshake goes on from its return state and ends there.
    fwasync_handler_return(conn);
    if (!conn->closing)
        fwasync_resume_async(conn);
}
