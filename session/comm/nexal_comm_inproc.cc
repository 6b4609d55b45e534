// In-process connections: two connection objects linked to each other, each
// delivering what the other sent from its own queue on the next loop turn.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session.h"

int nexal__inproc_link(_NexalComm *comm, _NexalComm *peer_comm)
{
    comm->inproc->peer = peer_comm;
    peer_comm->inproc->peer = comm;
    return 0;
}

void nexal__inproc_unlink(_NexalComm *comm)
{
    NexalInprocConn *inproc = comm->inproc;
    if (!inproc)
        return;
    T_event_desched_e(comm->entity->env->t_env, internal_dg_dequeue, comm);
    _NexalComm *peer = inproc->peer;
    inproc->peer = nullptr;
    if (peer && peer->inproc) {
        peer->inproc->peer = nullptr;
        // The table walk of an entity being destroyed reaches the peer itself.
        if (!(peer->entity->flags & NEXAL_ENTITY_DESTROYING))
            nexal_destroy_comm(peer);
    }
    dg_stack_destroy(&inproc->queue);
    free(inproc);
    comm->inproc = nullptr;
}

// One datagram a turn, so that other work runs between them.
void internal_dg_dequeue(void *arg)
{
    auto *comm = static_cast<_NexalComm *>(arg);
    if (comm->suspend_read_ref != 0) {
        TD_DEBUG_LINE(0, "internal_dg_dequeue suspended comm=%p", arg);
        return;
    }
    _NexalDatagram *dg = dg_stack_pull(&comm->inproc->queue);
    if (!dg)
        return;
    comm->heard = NEXAL_HEARD_DATAGRAM;
    nexal_demultiplex_datagram(comm, dg);
    free(dg);
    if (!dg_stack_is_empty(&comm->inproc->queue))
        T_event_sched_e(comm->entity->env->t_env, 0, internal_dg_dequeue, comm);
    else if (comm->inproc->peer)
        nexal__comm_drained(comm->inproc->peer);
}
