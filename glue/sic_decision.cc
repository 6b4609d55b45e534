// The SIC server's question for every accepted connection: which identity
// answers it. The listening entity's application decides when it gave a
// decision handler; otherwise the client's SIC name does.
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_conn_info.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "sic/conn/sic_conn_info.h"

// Prefix of every debug line in this file.
static const char who[] = "nexal_sic_get_ctx_id_by_conn_decision_func";

// The application's own decision over a copy of what the server knows.
static bool decide_by_application(_NexalEntity *entity, SicConnInfo *info, int *ctx_id)
{
    // A fresh info object is made for each decision and destroyed afterwards. A failed creation
    // refuses the connection without writing a line.
    NexalConnInfo *app_info = nexal_conn_info_create();
    if (!app_info)
        return false;
    app_info->fd = info->fd;
    bool made = nexal_conn_info_set_client_sic_name(app_info, info->client_sic_name) == 0 &&
                nexal_conn_info_set_server_sic_name(app_info, info->server_sic_name) == 0;
    // The application's handler writes *ctx_id; any non-zero return counts as a failure.
    int rc = made ? entity->ctx_decision(entity, app_info, ctx_id) : -1;
    nexal_conn_info_destroy(app_info);
    if (made && rc != 0)
        GLUE_DEBUG("%s: failed to get context id by NexalConnInfo", who);
    return made && rc == 0;
}

int nexal_sic_get_ctx_id_by_conn_decision_func(SicConnInfo *info, int *ctx_id)
{
    if (!info || !ctx_id) {
        GLUE_DEBUG("%s: Received NULL arguments.", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    void *opaque = nullptr;
    // The opaque value is the listening entity. If it is missing, errno is set to
    // NEXAL_ERR_MULTI_SIC.
    if (sic_conn_info_get_opaque(info, &opaque) != 0 || !opaque) {
        GLUE_DEBUG("%s: failed to get opaque from SicConnInfo", who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    char *client_sic_name = nullptr;
    // The client's name is read before the decision is chosen. Failing to read it refuses the
    // connection, even when the application would have decided.
    if (sic_conn_info_get_client_sic_name(info, &client_sic_name) != 0) {
        GLUE_DEBUG("%s: failed to get sic name from SicConnInfo", who);
        return -1;
    }
    _NexalEntity *entity = static_cast<_NexalEntity *>(opaque);
    if (!entity->env) {
        GLUE_DEBUG("%s: failed to get opaque from SicConnInfo", who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    // When the entity has no decision handler, the identity serving the client's SIC name is
    // chosen.
    bool decided = entity->ctx_decision
                       ? decide_by_application(entity, info, ctx_id)
                       : sic_glue__ctx_for_peer_name(who, entity->env, client_sic_name, ctx_id);
    return decided ? 0 : -1;
}
