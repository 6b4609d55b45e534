// Finding identities: the SIC handle of a context id, the identity that
// talks to a peer of a given SIC name, and the own SIC name.
#include <cstring>

#include "base/container/hash.h"
#include "cert/dn/dn_flat.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "session/session/nexal_session_record.h"
#include "sic/handle/sic_handle.h"

NexalSicId *sic_glue__find_sic_id(_NexalEnv *env, int ctx_id)
{
    // Null both when the env has no table and when ctx_id is not in it; callers cannot tell these
    // two apart.
    return env->sic_ids ? static_cast<NexalSicId *>(hash_lookup(env->sic_ids, hash_int_key(ctx_id)))
                        : nullptr;
}

int nexal_env_get_sic_handle_by_context_id(_NexalEnv *env, int ctx_id, SicHandle **handle)
{
    static const char who[] = "nexal_env_get_sic_handle_by_context_id";
    if (!env || !handle) {
        GLUE_DEBUG("%s: NULL env or sic handle (ctx id=%d)", who, ctx_id);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // With a sic_env callback the env's own table is not consulted at all, and the callback's 0
    // means success.
    if (env->sic_env) {
        if (env->sic_env(ctx_id, handle) == 0)
            return 0;
        GLUE_DEBUG("%s: Failed to get sic handle from context id (ctx id=%d)", who, ctx_id);
        nexal_set_errno(-1);
        return -1;
    }
    NexalSicId *id = sic_glue__find_sic_id(env, ctx_id);
    if (!id) {
        GLUE_DEBUG("%s: failed to find sic id (ctx id=%d)", who, ctx_id);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    *handle = id->handle;
    return 0;
}

int nexal_get_sic_handle_by_context_id(int ctx_id, SicHandle **handle, void *entity)
{
    // Only the entity's env is used; the lookup itself is the env's.
    _NexalEntity *own = static_cast<_NexalEntity *>(entity);
    if (!own || !own->env || !handle) {
        GLUE_DEBUG("%s: NULL ent or env or sic handle (ctx id=%d)", "nexal_get_sic_handle_by_context_id",
                   ctx_id);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    return nexal_env_get_sic_handle_by_context_id(own->env, ctx_id, handle);
}

// The identities in table order, the order that decides between two that
// match a peer alike. Null, with who's line, when the table cannot be walked.
static hash_iterator *walk_identities(_NexalEnv *env, const char *who)
{
    hash_iterator *it = env->sic_ids ? hash_iterator_create(env->sic_ids) : nullptr;
    if (!it) {
        GLUE_DEBUG("%s: failed to walk the sic ids", who);
        nexal_set_errno(-1);
    }
    return it;
}

int nexal_env_get_context_id_by_peer_sic_name(_NexalEnv *env, const char *peer_sic_name, int *ctx_id)
{
    static const char who[] = "nexal_env_get_context_id_by_peer_sic_name";
    if (!env || !peer_sic_name || !ctx_id) {
        GLUE_DEBUG("%s: NULL env or sic name or context id", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // "local_sic_name" is a fixed marker for hv_local traffic and not a DN, so it is answered
    // before the DN check.
    if (strcmp(peer_sic_name, "local_sic_name") == 0) {
        GLUE_DEBUG("%s: hv_local communication; using default context id", who);
        *ctx_id = env->default_ctx_id;
        return 0;
    }
    if (!fwDN_IsLegalDN(peer_sic_name)) {
        GLUE_DEBUG("%s: illegal DN of sic name: %s", who, peer_sic_name);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Identities and peers of one organisation differ in their CN alone.
    char peer_rest[256];
    if (fwDN_remove_CN(peer_sic_name, peer_rest, sizeof peer_rest) != 0) {
        GLUE_DEBUG("%s: failed to remove peer CN of sic name: %s", who, peer_sic_name);
        nexal_set_errno(-1);
        return -1;
    }
    hash_iterator *it = walk_identities(env, who);
    if (!it)
        return -1;
    int result = 0;
    int found = -1;
    // An identity with no name yet is skipped, since it can match nothing.
    while (NexalSicId *id = static_cast<NexalSicId *>(hash_iterator_next(it))) {
        if (!id->sic_name)
            continue;
        char own_rest[256];
        if (fwDN_remove_CN(id->sic_name, own_rest, sizeof own_rest) != 0) {
            GLUE_DEBUG("%s: failed to remove sic_id CN (ctx id=%d)", who, id->ctx_id);
            nexal_set_errno(-1);
            // The -2 tells a broken identity name apart from a peer that matches nothing, and the
            // walk stops at the first such identity even when a later one would match.
            result = -2;
            break;
        }
        // A result of 1 counts as equal. For example, a peer CN=b,O=x and an identity CN=a,O=x
        // both reduce to O=x and match.
        if (fwDN_cmp_strings(peer_rest, own_rest) == 1) {
            found = id->ctx_id;
            break;
        }
    }
    hash_iterator_destroy(it);
    if (result != 0)
        return result;
    *ctx_id = found;
    if (found == -1)
        GLUE_DEBUG("%s: could not find context id for peer sic name=%s", who, peer_sic_name);
    else
        GLUE_DEBUG("%s: found context id=%d for peer sic name=%s", who, found, peer_sic_name);
    return 0;
}

// Only rc -1 fails. A -2, no match, no name given, or an external_t_env env all fall back to
// default_ctx_id; for example, a peer name with a broken identity in the table gets the default
// context.
bool sic_glue__ctx_for_peer_name(const char *who, _NexalEnv *env, const char *sic_name, int *ctx_id)
{
    int found = -1;
    if (sic_glue__given(sic_name) && !env->external_t_env) {
        int rc = nexal_env_get_context_id_by_peer_sic_name(env, sic_name, &found);
        if (rc == -1) {
            GLUE_DEBUG("%s: failed to get context id for connection", who);
            return false;
        }
        if (rc != 0)
            found = -1;
    }
    *ctx_id = found == -1 ? env->default_ctx_id : found;
    return true;
}

int nexal_env_get_sic_id_by_sic_name(_NexalEnv *env, const char *sic_name, NexalSicId **sic_id)
{
    static const char who[] = "nexal_env_get_sic_id_by_sic_name";
    if (!env || !sic_name || !sic_id) {
        GLUE_DEBUG("%s: NULL env or sic name or sic id", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    hash_iterator *it = walk_identities(env, who);
    if (!it)
        return -1;
    *sic_id = nullptr;
    while (NexalSicId *id = static_cast<NexalSicId *>(hash_iterator_next(it))) {
        // This is an exact text comparison, unlike the CN-less match of the peer lookup.
        if (id->sic_name && strcmp(id->sic_name, sic_name) == 0) {
            *sic_id = id;
            break;
        }
    }
    hash_iterator_destroy(it);
    return 0;
}

const char *nexal_get_my_sic_name(_NexalEnv *env)
{
    static const char who[] = "nexal_get_my_sic_name";
    if (!env) {
        GLUE_DEBUG("%s: NULL sic env", who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return nullptr;
    }
    SicHandle *handle = nullptr;
    // Going through the handle lookup lets envs with a sic_env callback answer too, and a null
    // handle counts as failure.
    if (nexal_env_get_sic_handle_by_context_id(env, env->default_ctx_id, &handle) != 0 || !handle) {
        GLUE_DEBUG("%s: failed to get sic env", who);
        return nullptr;
    }
    return sic_get_my_sic_name(handle);
}

// This serves the session queries; *ctx_id is set from the session even when the handle lookup
// that follows fails.
SicHandle *sic_glue__session_handle(const char *who, _NexalSession *session, int *ctx_id)
{
    if (nexal_session_get_context_id(session, ctx_id) != 0) {
        GLUE_DEBUG("%s: failed to get session context id", who);
        return nullptr;
    }
    SicHandle *handle = nullptr;
    if (nexal_env_get_sic_handle_by_context_id(session->env, *ctx_id, &handle) != 0 || !handle) {
        GLUE_DEBUG("%s: failed to get sic env by context id (ctx id=%d)", who, *ctx_id);
        return nullptr;
    }
    return handle;
}

int nexal_session_get_my_sic_name(_NexalSession *session, const char **sic_name)
{
    static const char who[] = "nexal_session_get_my_sic_name";
    if (!session || !sic_name) {
        GLUE_DEBUG("%s: NULL session or sic name", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    int ctx_id = -1;
    SicHandle *handle = sic_glue__session_handle(who, session, &ctx_id);
    if (!handle)
        return -1;
    *sic_name = sic_get_my_sic_name(handle);
    return 0;
}
