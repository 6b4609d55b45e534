// Writes held across a loop call that fell due while the reader handed
// datagrams on. The reader then hands back so that the call runs before the
// next datagram, and a dispatch scheduled behind the call delivers the rest
// of the read; without the hold, what the first dispatch queued would leave
// as one write and what the call and the second dispatch queue as another,
// a small write behind an unacknowledged one that waits for the peer's
// delayed acknowledgement. Held, the whole turn leaves in one write: the
// dispatch releases the writes when it has handed on the rest, and the
// release call scheduled with the hold does it when that dispatch does not
// come.
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"

// The reader's loop, which runs the release call.
static fwd_env *loop_of(const _NexalComm *comm)
{
    return comm->entity->env->t_env;
}

// Runs when the dispatch scheduled for the rest of the read did not come
// (the connection was paused, suspended or handed on meanwhile); the
// dispatch that comes takes it out (nexal__comm_dispatch_came).
static void release_call(void *comm)
{
    nexal__comm_release_writes(static_cast<_NexalComm *>(comm));
}

void nexal__comm_hold_writes(_NexalComm *comm)
{
    FwConn *conn = comm->tcp ? comm->tcp->conn : nullptr;
    if (!conn)
        return;
    comm->tcp->writes_held = 1;
    fwasync_conn_suspend_write(conn);
    // Scheduled now, behind the dispatch the reader has just scheduled; a
    // second hold moves it behind the next one.
    T_event_sched_e(loop_of(comm), 0, release_call, comm);
}

void nexal__comm_dispatch_came(_NexalComm *comm)
{
    // Left in the heap, the release would be the call that falls due first
    // and make the reader hand back after every datagram of the rest.
    if (comm->tcp && comm->tcp->writes_held)
        T_event_desched_e(loop_of(comm), release_call, comm);
}

void nexal__comm_release_writes(_NexalComm *comm)
{
    if (!comm->tcp || !comm->tcp->writes_held)
        return;
    comm->tcp->writes_held = 0;
    T_event_desched_e(loop_of(comm), release_call, comm);
    FwConn *conn = comm->tcp->conn;
    if (conn && !conn->closing)
        fwasync_release_writes(conn);
}
