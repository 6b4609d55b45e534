/*
 * Fills an entity type descriptor from the caller's hooks and tags, and refuses the call when the
 * descriptor, a non-zero type id or the name is missing.
 */
#include "session/entity/nexal_entity_type.h"

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_errno.h"

int nexal_init_entity_type(_NexalEntityType *type, int32_t type_id, const char *name, NexalEntityDemux demux,
                           NexalSessionHook creator, NexalSessionHook deletor, NexalSignalHook event_handler,
                           NexalSessionHook generic_creator, NexalSessionHook generic_deletor,
                           NexalSessionHook pre_destroy, const int32_t *tags)
{
    // A type id of 0 counts as missing, like a null pointer; nothing is written before this check,
    // so a failed call leaves the descriptor as it was.
    if (!type || !type_id || !name) {
        TD_DEBUG_LINE(0, "nexal_create_entity_type: NULL args");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    type->type_id = type_id;
    type->name = name;
    type->demux = demux;
    type->session_creator = creator;
    type->session_deletor = deletor;
    type->event_handler = event_handler;
    type->generic_session_creator = generic_creator;
    type->generic_session_deletor = generic_deletor;
    type->pre_destroy = pre_destroy;
    // The established handler is not a parameter; it is cleared so that a reused descriptor
    // carries no handler from an earlier fill.
    type->established = nullptr;
    // Only the pointer is stored, so the tag array must outlive the descriptor and end with a
    // negative value.
    type->tags = tags;
    return 0;
}
