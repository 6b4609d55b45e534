// Destroying entities and reading their fields.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/seam/sic_seam.h"

// Stops the server side first, then sets the destroying flag, so the flag is already set while
// destroying the connection table runs each remaining connection's destructor; the secure
// channel's part is released before the owned strings and the record are freed.
void nexal_destroy_entity(_NexalEntity *entity)
{
    if (!entity)
        return;
    nexal_stop_server(entity);
    entity->flags |= NEXAL_ENTITY_DESTROYING;
    if (entity->comms) {
        TD_DEBUG_LINE(0, "Destroying entity %d with %d active comms", static_cast<int>(entity->id),
                      hash_nelements(entity->comms));
        hash_destroy(entity->comms);
    }
    if (nexal_destroy_entity_sic(entity) != 0)
        TD_DEBUG_LINE(0, "nexal_destroy_entity: nexal_destroy_entity_sic failed");
    free(entity->name);
    free(entity->sic_name);
    free(entity->sic_service);
    free(entity);
}

// Logs a debug line naming the caller when the entity is null and returns true, so each getter
// returns its empty value instead (null, or id 0).
static bool null_entity(const _NexalEntity *entity, const char *who)
{
    if (entity)
        return false;
    TD_DEBUG_LINE(0, "%s: NULL Entity", who);
    return true;
}

_NexalEnv *nexal_get_entity_env(_NexalEntity *entity)
{
    return null_entity(entity, "nexal_get_entity_env") ? nullptr : entity->env;
}

uint32_t nexal_get_entity_id(_NexalEntity *entity)
{
    return null_entity(entity, "nexal_get_entity_id") ? 0 : entity->id;
}

const char *nexal_get_entity_name(_NexalEntity *entity)
{
    return null_entity(entity, "nexal_get_entity_name") ? nullptr : entity->name;
}

NexalTypeHook *nexal_get_entity_hook_by_idx(_NexalEntity *entity, int idx)
{
    if (null_entity(entity, "nexal_get_entity_hook_by_idx"))
        return nullptr;
    // idx must lie in 0 to 19, the size of type_hooks; an index outside that gets a debug line and
    // null, not an address past the array.
    if (idx < 0 || idx >= NEXAL_ENTITY_TYPE_HOOKS) {
        TD_DEBUG_LINE(0, "nexal_get_entity_hook_by_idx: idx = %d is out of bounds", idx);
        return nullptr;
    }
    return &entity->type_hooks[idx];
}

int nexal_hvd_signals_mapper(int code)
{
    switch (code) {
    case 0x20001:
        return 0x21201;
    case 0x20002:
        return 0x21203;
    case 0x20003:
        return 0x21202;
    // The mapped codes are not among the cases, so mapping a code twice gives the same result as
    // mapping it once.
    default:
        return code;
    }
}
