// Stand-in of the secure channel's look-ups of identities by context id and
// of its server's decision which identity serves an incoming connection.
#include <cstdint>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"

// The context id itself serves as the hash key, widened to pointer size and never dereferenced, so
// the table lookup below asks for context id 7 under the pointer value 7.
static void *ctx_key(int ctx_id)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(ctx_id));
}

int nexal_env_get_sic_handle_by_context_id(_NexalEnv *env, int ctx_id, SicHandle **handle)
{
    static const char who[] = "nexal_env_get_sic_handle_by_context_id";
    if (!env || !handle) {
        TD_DEBUG_LINE(0, "%s: NULL env or sic handle (ctx id=%d)", who, ctx_id);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // When the environment has an external sic_env callback, it alone answers: the local table is
    // not consulted even when the callback fails, and that failure sets errno -1 rather than
    // NEXAL_ERR_MULTI_SIC.
    if (env->sic_env) {
        if (env->sic_env(ctx_id, handle) == 0)
            return 0;
        TD_DEBUG_LINE(0, "%s: Failed to get sic handle from context id (ctx id=%d)", who, ctx_id);
        nexal_set_errno(-1);
        return -1;
    }
    // A missing table counts as not found. An identity made without an external handle holds a
    // null handle, so this can return 0 with *handle set to null.
    NexalSicId *id =
        env->sic_ids ? static_cast<NexalSicId *>(hash_lookup(env->sic_ids, ctx_key(ctx_id))) : nullptr;
    if (!id) {
        TD_DEBUG_LINE(0, "%s: failed to find sic id (ctx id=%d)", who, ctx_id);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    *handle = id->handle;
    return 0;
}

// Same lookup with the entity passed as an untyped opaque value; it is cast back and its
// environment is used.
int nexal_get_sic_handle_by_context_id(int ctx_id, SicHandle **handle, void *opaque)
{
    _NexalEntity *entity = static_cast<_NexalEntity *>(opaque);
    if (!entity || !entity->env || !handle) {
        TD_DEBUG_LINE(0, "%s: NULL ent or env or sic handle (ctx id=%d)",
                      "nexal_get_sic_handle_by_context_id", ctx_id);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    return nexal_env_get_sic_handle_by_context_id(entity->env, ctx_id, handle);
}

// The connection information belongs to the secure channel's server, which
// this build does not have, so its opaque value cannot be read.
int nexal_sic_get_ctx_id_by_conn_decision_func(SicConnInfo *info, int *ctx_id)
{
    static const char who[] = "nexal_sic_get_ctx_id_by_conn_decision_func";
    if (!info || !ctx_id) {
        TD_DEBUG_LINE(0, "%s: Received NULL arguments.", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Past the argument check this always fails with NEXAL_ERR_MULTI_SIC, so no incoming
    // connection is ever given a context id.
    TD_DEBUG_LINE(0, "%s: failed to get opaque from SicConnInfo", who);
    nexal_set_errno(NEXAL_ERR_MULTI_SIC);
    return -1;
}
