// Suspending and resuming the reading of a session, and handing on what its
// connection has read. Reading is a matter of the whole connection: it stays
// suspended while any of its sessions holds it so.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/session/internal/nexal_session_internal.h"

// The FwConn of a connected TCP or authenticated connection, else null.
static FwConn *reading_conn(const _NexalComm *comm)
{
    // Only a connected TCP or authenticated connection with a socket can have its reading paused
    // or resumed at the socket.
    if (!(comm->state & NEXAL_COMM_CONNECTED) || !comm->tcp)
        return nullptr;
    return comm->tcp->conn;
}

static void undefined_comm(const _NexalComm *comm)
{
    TD_DEBUG_LINE(0, "Undefined comm %p type %d", static_cast<const void *>(comm), comm->type);
}

static void stop_reading(_NexalComm *comm)
{
    // A socket connection stops reading and updates its event registration; an in-process
    // connection drops its scheduled queue drain; any other type is only logged.
    switch (comm->type) {
    case NEXAL_COMM_TCP:
    case NEXAL_COMM_AUTH:
        if (FwConn *conn = reading_conn(comm)) {
            fwasync_conn_suspend_read(conn);
            fwasync_set_events(conn);
        }
        break;
    case NEXAL_COMM_INPROC:
        T_event_desched_e(comm->entity->env->t_env, internal_dg_dequeue, comm);
        break;
    default:
        undefined_comm(comm);
        break;
    }
}

static void start_reading(_NexalComm *comm)
{
    switch (comm->type) {
    case NEXAL_COMM_TCP:
    case NEXAL_COMM_AUTH:
        if (FwConn *conn = reading_conn(comm))
            fwasync_conn_resume_read(conn);
        break;
    case NEXAL_COMM_INPROC:
        // The in-process queue drain is scheduled again with zero delay.
        T_event_sched_e(comm->entity->env->t_env, 0, internal_dg_dequeue, comm);
        break;
    default:
        undefined_comm(comm);
        break;
    }
}

// Suspension is counted per connection: the first suspending session stops reading, and later ones
// only raise the count. A second suspend from the same session fails and is not counted twice.
// Without a connection, only the flag is set.
int nexal_suspend_session_read(_NexalSession *session)
{
    if (!session)
        return -1;
    if (session->flags & NEXAL_SESSION_READ_SUSPENDED) {
        TD_DEBUG_LINE(0, "%s already suspend read", session->name);
        return -1;
    }
    session->flags |= NEXAL_SESSION_READ_SUSPENDED;
    _NexalComm *comm = session->comm;
    if (!comm)
        return 0;
    if (comm->suspend_read_ref == 0)
        stop_reading(comm);
    comm->suspend_read_ref++;
    return 0;
}

// Two suspended sessions give a count of 2. The first resume brings it to 1 and reading stays
// stopped; the second brings it to 0 and reading restarts.
int nexal_resume_session_read(_NexalSession *session)
{
    if (!session)
        return -1;
    if (!(session->flags & NEXAL_SESSION_READ_SUSPENDED)) {
        TD_DEBUG_LINE(0, "%s already resumed read", session->name);
        return -1;
    }
    session->flags &= static_cast<uint8_t>(~NEXAL_SESSION_READ_SUSPENDED);
    _NexalComm *comm = session->comm;
    if (!comm)
        return 0;
    // A count that falls below zero is logged and clamped to 0, and reading is then restarted.
    if (--comm->suspend_read_ref < 0) {
        TD_DEBUG_LINE(0, "BAD VALUE of suspend_read_ref %d in comm %p", comm->suspend_read_ref,
                      static_cast<void *>(comm));
        comm->suspend_read_ref = 0;
    }
    if (comm->suspend_read_ref == 0)
        start_reading(comm);
    return 0;
}

// Passes on what the connection has read and is holding, through nexal__comm_hand_on_held. Returns
// -1 for a missing session or connection, for other connection types, and for an unconnected
// socket.
int nexal_deliver_session_read(_NexalSession *session)
{
    _NexalComm *comm = session ? session->comm : nullptr;
    // Only a connection over a socket holds what it read.
    if (!comm || (comm->type != NEXAL_COMM_TCP && comm->type != NEXAL_COMM_AUTH) || !reading_conn(comm)) {
        TD_DEBUG_LINE(0, "nexal_deliver_session_read: no connected reader for session %p",
                      static_cast<void *>(session));
        return -1;
    }
    return nexal__comm_hand_on_held(comm);
}
