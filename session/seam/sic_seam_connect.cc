// Stand-in of the secure channel's client connect. It chooses the service
// and the identity as the secure channel does, then stops: the handshake
// itself belongs to the secure channel, which this build does not have. The
// connect is never started, so the completion is never called.
#include <arpa/inet.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_auth_type.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/internal/sic_seam_internal.h"
#include "session/seam/sic_seam.h"

static void debug_line(const char *text)
{
    TD_DEBUG_LINE(0, "%s", text);
}

int nexal_sic_connect(_NexalEntity *own, _NexalEntity *peer, uint32_t peer_ip, uint16_t peer_auth_port,
                      FwConnHandler handler, void *)
{
    if (!own || !peer || !own->env || !handler) {
        debug_line("nexal_sic_connect: NULL argument");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    _NexalEnv *env = own->env;
    char address[16];
    if (!fw_inet_ntoa(address, peer_ip)) {
        debug_line("nexal_sic_connect: fw_inet_ntoa failed");
        return -1;
    }
    const char *old_service = nullptr;
    if (!sic__auth_method(nexal_get_auth_type(peer->auth_type, 0), &old_service)) {
        debug_line("nexal_sic_connect: unknown auth type");
        return -1;
    }
    const char *service = own->sic_service;
    if (old_service) {
        debug_line("nexal_sic_connect: using old SIC service name");
        service = old_service;
    }
    // With the one identity of this build, every peer is served by the
    // default context.
    int ctx_id = env->default_ctx_id;
    SicHandle *handle = nullptr;
    if (nexal_env_get_sic_handle_by_context_id(env, ctx_id, &handle) != 0 || !handle) {
        TD_DEBUG_LINE(0, "nexal_sic_connect: failed to get sic env by context id (ctx id=%d)", ctx_id);
        return -1;
    }
    TD_DEBUG_LINE(
        0, "nexal_sic_connect: no secure channel client in this build for %s:%d service %s (ctx id=%d)",
        address, ntohs(peer_auth_port), service ? service : "NULL", ctx_id);
    return -1;
}
