// Making an entity: the tag list, the configuration keys under its name, the
// secure channel's rules for it and the checks that need all of them.
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/internal/nexal_entity_internal.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"

namespace {

// make_entity turns WALK_UNKNOWN_TAG into NEXAL_ERR_BAD_ATTR and WALK_NO_MEMORY into
// NEXAL_ERR_MALLOC.
enum WalkResult { WALK_OK, WALK_UNKNOWN_TAG, WALK_NO_MEMORY };

} // namespace

// The slot of a tag of the entity's type, or -1 when the type lacks it.
static int type_slot(const _NexalEntityType *type, int32_t tag)
{
    if (!type->tags)
        return -1;
    // Looks at no more than 20 entries and stops at the first negative one, so the -1 that ends a
    // type's list is never matched; a matching tag's position is its slot.
    for (int i = 0; i < NEXAL_ENTITY_TYPE_HOOKS && type->tags[i] >= 0; i++)
        if (type->tags[i] == tag)
            return i;
    return -1;
}

// Replaces *slot by a copy of text; false when memory runs out.
static bool replace_copy(char **slot, const char *text)
{
    // Copies before freeing, so on failure the old text stays and free_entity can still release
    // it; a repeated tag frees the earlier copy.
    char *copy = strdup(text);
    if (!copy)
        return false;
    free(*slot);
    *slot = copy;
    return true;
}

// The tag list into the record.
static WalkResult walk_tags(_NexalEntity *entity, _NexalEntityType *type, int32_t *ctx_state, va_list ap)
{
    // Each case must read exactly its own value with the matching type, or every later tag is
    // misread; the tags -9, -15 and -19 carry no value and read nothing.
    for (int32_t tag = va_arg(ap, int32_t); tag != 0; tag = va_arg(ap, int32_t)) {
        switch (tag) {
        case NEXAL_SESSION_START_HANDLER:
            entity->session_start = va_arg(ap, NexalSessionHook);
            break;
        case NEXAL_SESSION_END_HANDLER:
            entity->session_end = va_arg(ap, NexalSessionHook);
            break;
        case NEXAL_SIGNAL_HANDLER:
            entity->signal_handler = va_arg(ap, NexalSignalHook);
            break;
        case NEXAL_SESSION_ESTABLISHED_HANDLER:
            entity->session_established = va_arg(ap, NexalSessionHook);
            break;
        case NEXAL_GENERIC_SESSION_START_HANDLER:
            entity->generic_session_start = va_arg(ap, NexalSessionHook);
            break;
        case NEXAL_GENERIC_SESSION_END_HANDLER:
            entity->generic_session_end = va_arg(ap, NexalSessionHook);
            break;
        case NEXAL_CTX_DECISION_FUNC:
            entity->ctx_decision = va_arg(ap, NexalCtxDecisionFunc);
            break;
        case NEXAL_ENTITY_NAME: {
            const char *name = va_arg(ap, const char *);
            // A null name leaves any earlier name in place.
            if (name && !replace_copy(&entity->name, name))
                return WALK_NO_MEMORY;
            break;
        }
        case NEXAL_SERVER_PORT:
            // Only the low 16 bits are kept, and they must already be in network order.
            entity->port = static_cast<uint16_t>(va_arg(ap, int));
            break;
        case NEXAL_SERVER_IP:
            entity->ip = va_arg(ap, uint32_t);
            break;
        case NEXAL_SERVER_AUTH_PORT:
            entity->auth_port = static_cast<uint16_t>(va_arg(ap, int));
            break;
        case NEXAL_SERVER_AUTH_TYPE:
            entity->auth_type = va_arg(ap, int32_t);
            break;
        case NEXAL_COMM_PER_SESSION:
            // A limit of one session per connection sets this same flag later, in
            // nexal_v_init_entity.
            entity->flags |= NEXAL_ENTITY_COMM_PER_SESSION;
            break;
        case NEXAL_MAX_SESSIONS_PER_COMM:
            entity->max_sessions_per_comm = va_arg(ap, int32_t);
            break;
        case NEXAL_ENTITY_SIC_NAME: {
            // An empty name is no name.
            const char *name = va_arg(ap, const char *);
            if (name && *name && !replace_copy(&entity->sic_name, name))
                return WALK_NO_MEMORY;
            break;
        }
        case NEXAL_ENTITY_SERVICE: {
            const char *service = va_arg(ap, const char *);
            if (service && !replace_copy(&entity->sic_service, service))
                return WALK_NO_MEMORY;
            break;
        }
        case NEXAL_AUTH_FAILURE_HANDLER:
            entity->auth_failure = va_arg(ap, NexalAuthFailureHandler);
            break;
        case NEXAL_LISTEN_MEM_EVENTS:
            entity->listen_flags |= NEXAL_LISTEN_MEM_EVENTS_FLAG;
            break;
        case NEXAL_CTX_DECISION_STATE:
            *ctx_state = va_arg(ap, int32_t);
            break;
        case NEXAL_SIC_RULE_ARG:
            entity->sic_rule_arg = va_arg(ap, int32_t);
            break;
        case NEXAL_CONN_BUF_SIZE:
            entity->conn_buf_size = va_arg(ap, int32_t);
            break;
        case NEXAL_NO_NAGLE:
            entity->no_nagle = 1;
            break;
        case NEXAL_QUEUE_SIZE_LIMIT:
            entity->queue_size_limit = va_arg(ap, int32_t);
            break;
        default: {
            // Any tag outside the fixed list must be one of the type's tags; the first unknown one
            // stops the walk, and the tags after it stay unread.
            int slot = type_slot(type, tag);
            if (slot < 0) {
                TD_DEBUG_LINE(0, "Unknown attribute value %d\n", tag);
                return WALK_UNKNOWN_TAG;
            }
            // A later value for the same tag overwrites the earlier one.
            entity->type_hooks[slot] = va_arg(ap, NexalTypeHook);
            break;
        }
        }
    }
    return WALK_OK;
}

// Frees a record that never reached the secure channel.
static void free_entity(_NexalEntity *entity)
{
    // Nothing has added a connection yet, so destroying the table runs no connection destructor.
    if (entity->comms)
        hash_destroy(entity->comms);
    free(entity->name);
    free(entity->sic_name);
    free(entity->sic_service);
    free(entity);
}

// The record from the tag list (the authentication type stays 0 unless a tag
// sets it); null when it cannot be made.
static _NexalEntity *make_entity(_NexalEnv *env, _NexalEntityType *type, int32_t *ctx_state, va_list ap)
{
    // calloc zeroes every field: auth_type 0, which nexal_get_auth_type turns into 6;
    // max_sessions_per_comm 0, which means no limit; no handlers and no flags.
    _NexalEntity *entity = static_cast<_NexalEntity *>(calloc(1, sizeof(_NexalEntity)));
    if (!entity) {
        TD_DEBUG_LINE(0, "nexal_init_entity unable to allocate memory");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    entity->env = env;
    entity->id = nexal_get_new_id(env);
    // Zero is a valid descriptor, so "no listening socket" needs -1 rather than calloc's 0.
    entity->listen_fd = -1;
    // Destroying the table destroys every connection still in it.
    entity->comms =
        hash_create_with_destr(0, hash_intvalue, hash_intcmp, nexal__destroy_comm_entry, nullptr, 0);
    if (!entity->comms) {
        TD_DEBUG_LINE(0, "nexal_init_entity unable to create hass table");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        free(entity);
        return nullptr;
    }
    // Set before the walk so that the NEXAL_CONN_BUF_SIZE tag can override it; the conn_buf_size
    // key can override both later.
    entity->conn_buf_size = NEXAL_DEFAULT_CONN_BUF_SIZE;
    WalkResult walked = walk_tags(entity, type, ctx_state, ap);
    entity->type = type;
    // Without a service tag, the service is a copy of the type's name, e.g. "lea" for both LEA
    // types; the copy is made only when the walk succeeded.
    if (walked == WALK_OK && !entity->sic_service && !replace_copy(&entity->sic_service, type->name))
        walked = WALK_NO_MEMORY;
    if (walked != WALK_OK) {
        nexal_set_errno(walked == WALK_UNKNOWN_TAG ? NEXAL_ERR_BAD_ATTR : NEXAL_ERR_MALLOC);
        free_entity(entity);
        return nullptr;
    }
    return entity;
}

_NexalEntity *nexal_v_init_entity(_NexalEnv *env, _NexalEntityType *type, va_list ap)
{
    if (!env || !type) {
        TD_DEBUG_LINE(0, "nexal_v_init_entity: NULL env or entity type");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    // A tag list without NEXAL_CTX_DECISION_STATE leaves state 2.
    int32_t ctx_state = 2;
    _NexalEntity *entity = make_entity(env, type, &ctx_state, ap);
    if (!entity)
        return nullptr;
    // The configuration runs after the tag list so that its keys replace the tag values. From here
    // on, the record is complete and failures release it through nexal_destroy_entity. Of the
    // configuration's failures, only a SIC name that is too long sets an error code.
    if (nexal__config_entity(entity) != 0) {
        nexal_destroy_entity(entity);
        return nullptr;
    }
    // The secure channel is set up after the configuration, so it sees the SIC name, service and
    // other values the keys may have changed.
    if (nexal_init_entity_sic(entity) != 0) {
        TD_DEBUG_LINE(0, "nexal_v_init_entity: nexal_init_entity_sic failed");
        nexal_destroy_entity(entity);
        return nullptr;
    }
    // A bad state is caught only after the secure channel has been set up, so that setup is made
    // and then undone; no error code is set here.
    if (ctx_state < 1 || ctx_state > 3) {
        TD_DEBUG_LINE(0, "nexal_v_init_entity: invalid ctx decision state");
        nexal_destroy_entity(entity);
        return nullptr;
    }
    entity->ctx_decision_state = ctx_state;
    // This only logs a debug line; the entity is still returned.
    if (entity->signal_handler && !type->event_handler)
        TD_DEBUG_LINE(0, "You cannot use signals_handler in this type of entity\n");
    // A limit of one session per connection is treated like the NEXAL_COMM_PER_SESSION tag.
    if (entity->max_sessions_per_comm == 1)
        entity->flags |= NEXAL_ENTITY_COMM_PER_SESSION;
    return entity;
}

_NexalEntity *nexal_init_entity(_NexalEnv *env, _NexalEntityType *type, ...)
{
    va_list ap;
    va_start(ap, type);
    // nexal_v_init_entity reads the tags from ap; va_end runs here, after it returns, whether the
    // entity was made or not.
    _NexalEntity *entity = nexal_v_init_entity(env, type, ap);
    va_end(ap);
    return entity;
}
