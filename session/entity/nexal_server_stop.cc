// Stopping the server side of an entity: its application event, its
// listening socket and the secure channel's listener.
#include <arpa/inet.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "runtime/net/sockets.h"
#include "session/entity/internal/nexal_entity_internal.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/event/nexal_event.h"
#include "session/seam/sic_seam.h"
#include "sic/server/sic_server.h"

// Handler of the entity's application event; it only writes a debug line naming the entity and
// returns 0, and nexal_unlisten_to_port passes this same function and entity to remove the
// registration.
int mem_comm_event_handler(_NexalEnv *, int, void *, void *entity)
{
    TD_DEBUG_LINE(0, "mem_comm_event_handler: called for entity %lx",
                  reinterpret_cast<unsigned long>(entity));
    return 0;
}

// Releases each listening resource the entity holds and marks it released (event id 0, fd -1,
// server null), so a second call finds nothing left to release.
void nexal_unlisten_to_port(_NexalEntity *entity)
{
    _NexalEnv *env = entity->env;
    if (entity->mem_event_id) {
        nexal_del_event_handler(env, entity->mem_event_id, mem_comm_event_handler, entity);
        entity->mem_event_id = 0;
    }
    if (entity->listen_fd >= 0) {
        // The socket leaves the event loop before it is closed, so the loop never watches a closed
        // or reused descriptor number.
        T_event_del_socket_e(env->t_env, entity->listen_fd);
        SkClose(entity->listen_fd);
        entity->listen_fd = -1;
    }
    if (entity->sic_server) {
        sic_stop_server(entity->sic_server);
        entity->sic_server = nullptr;
    }
    // The ports are held in network byte order, hence ntohs for the debug line.
    TD_DEBUG_LINE(0, "Finish listening to ports %d, auth-%d", ntohs(entity->port), ntohs(entity->auth_port));
}

int nexal_stop_server(_NexalEntity *entity)
{
    // A null entity or a server not flagged running returns 0 at once; the flag is cleared before
    // the ports are released.
    if (!entity || !(entity->flags & NEXAL_ENTITY_SERVER_RUNNING))
        return 0;
    entity->flags &= static_cast<uint8_t>(~NEXAL_ENTITY_SERVER_RUNNING);
    nexal_unlisten_to_port(entity);
    TD_DEBUG_LINE(0, "nexal_stop_server: server stopped");
    return 0;
}
