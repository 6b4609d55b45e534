// Sending on a connection: at once when nothing waits before the datagram,
// else behind the queue, which is replayed when the transport connects or
// drains. The congestion level follows the queue.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"

int nexal_internal_send_datagram(_NexalComm *comm, _NexalDatagram *dg)
{
    switch (comm->type) {
    case NEXAL_COMM_TCP:
    case NEXAL_COMM_AUTH: {
        FwConn *conn = comm->tcp ? comm->tcp->conn : nullptr;
        if (!conn || fwasync_conn_pre_send_check(conn, DG_HEADER_LEN + dg->length) != 0) {
            nexal_set_errno(NEXAL_ERR_MALLOC);
            return -1;
        }
        // Header and body go as two writes; the body is not copied into one
        // buffer with the header first.
        if (fwasync_conn_send(conn, dg->header, DG_HEADER_LEN) != 0 ||
            (dg->length > 0 && fwasync_conn_send(conn, dg->body, dg->length) != 0)) {
            TD_DEBUG_LINE(0, "conn_send failed after pre_send_check succeeded");
            nexal_set_errno(NEXAL_ERR_UNKNOWN);
            return -1;
        }
        // Each send makes the write side active: while the reader holds the
        // writes, the datagram only joins the queue.
        if (comm->tcp->writes_held)
            fwasync_conn_suspend_write(conn);
        fwasync_set_events(conn);
        return 0;
    }
    case NEXAL_COMM_INPROC: {
        _NexalComm *peer = comm->inproc ? comm->inproc->peer : nullptr;
        if (!peer) {
            TD_DEBUG_LINE(0, "nexal_internal_send_datagram:Unable to find peer comm");
            nexal_set_errno(NEXAL_ERR_NOT_CONNECTED);
            return -1;
        }
        bool was_empty = dg_stack_is_empty(&peer->inproc->queue);
        if (dg_stack_push(&peer->inproc->queue, dg) != 0)
            return -1;
        if (was_empty && peer->suspend_read_ref == 0)
            T_event_sched_e(peer->entity->env->t_env, 0, internal_dg_dequeue, peer);
        return 0;
    }
    case NEXAL_COMM_VOID:
        TD_DEBUG_LINE(0, "datagram (type=%d) was NOT sent ( NON comm )", dg_get_datagram_type(dg));
        return 0;
    default:
        TD_DEBUG_LINE(0, "Unknown comm_type = %d\n", comm->type);
        nexal_set_errno(NEXAL_ERR_COMM_TYPE);
        return -1;
    }
}

// The most bytes the send queue may hold: the connection's buffer limit.
static int64_t queue_limit(const _NexalComm *comm)
{
    int32_t size = comm->tcp ? comm->tcp->buf_size : comm->entity->conn_buf_size;
    return size > 0 ? size : NEXAL_DEFAULT_CONN_BUF_SIZE;
}

int nexal__comm_push(_NexalComm *comm, const _NexalDatagram *dg)
{
    int64_t limit = queue_limit(comm);
    if (comm->queue.bytes + DG_HEADER_LEN + dg->length > limit) {
        // A peer that never drains the queue must not make it grow without
        // bound: the connection ends instead, and its sessions with it.
        TD_DEBUG_LINE(0, "nexal_comm_send_datagram: COMM %p send queue would pass %lld bytes - ending it",
                      static_cast<void *>(comm), static_cast<long long>(limit));
        nexal__schedule_destroy_comm(comm, 0);
        nexal_set_errno(NEXAL_ERR_CONGESTED);
        return -1;
    }
    return dg_stack_push(&comm->queue, dg);
}

// A normal-priority datagram that could not go out at once may wait in the
// queue up to the entity's queue size limit.
static int nexal_try_push_to_queue(_NexalComm *comm, _NexalDatagram *dg)
{
    void *c = static_cast<void *>(comm);
    TD_DEBUG_LINE(0, "nexal_try_push_to_queue: pushing dgtype=%x len=%d to list=%p (COMM=%p)",
                  dg_get_datagram_type(dg), dg->length, static_cast<void *>(&comm->queue), c);
    int32_t limit = comm->entity->queue_size_limit;
    if (limit == 0) {
        TD_DEBUG_LINE(0, "nexal_try_push_to_queue: queue_size_limit is zero - not pushing dg (COMM=%p)", c);
        return -1;
    }
    if (comm->queue.count >= limit) {
        comm->congestion = NEXAL_CONGESTED;
        TD_DEBUG_LINE(
            0,
            "nexal_try_push_to_queue: Reached queue size limit - marking conn as congested (level 2) "
            "(COMM=%p)",
            c);
        nexal_set_errno(NEXAL_ERR_CONGESTED);
        return -1;
    }
    comm->congestion = NEXAL_DGS_QUEUED;
    TD_DEBUG_LINE(0, "nexal_try_push_to_queue:  Pushing dg. Conn is congested (level 1) (COMM=%p)", c);
    return 0;
}

// Sends the queue's head while the transport takes it.
static void replay_queue(_NexalComm *comm)
{
    while (_NexalDatagram *head = dg_stack_top(&comm->queue)) {
        if (nexal_internal_send_datagram(comm, head) != 0)
            break;
        free(dg_stack_pull(&comm->queue));
    }
}

static void update_congestion(_NexalComm *comm)
{
    if (!dg_stack_is_empty(&comm->queue)) {
        int32_t limit = comm->entity->queue_size_limit;
        comm->congestion = limit != 0 && comm->queue.count >= limit ? NEXAL_CONGESTED : NEXAL_DGS_QUEUED;
    } else if (comm->congestion != NEXAL_NOT_CONGESTED) {
        comm->congestion = NEXAL_NOT_CONGESTED;
        TD_DEBUG_LINE(0, "nexal_comm_send_datagram: COMM %p switched to non-congested state",
                      static_cast<void *>(comm));
    }
}

int nexal_comm_send_datagram(_NexalComm *comm, _NexalDatagram *dg, int priority)
{
    if (!comm || nexal__comm_closing(comm) || comm->type == NEXAL_COMM_VOID)
        return 0;
    bool connected = comm->state & NEXAL_COMM_CONNECTED;
    if (connected)
        replay_queue(comm);
    update_congestion(comm);
    if (!dg)
        return 0;
    if (priority != NEXAL_PRIORITY_HIGH && comm->congestion == NEXAL_CONGESTED) {
        TD_DEBUG_LINE(0, "nexal_comm_send_datagram: comm %p is congested, datagram not sent",
                      static_cast<void *>(comm));
        nexal_set_errno(NEXAL_ERR_CONGESTED);
        return -1;
    }
    if (dg->length > NEXAL_MAX_BODY)
        return nexal__comm_send_fragments(comm, dg);
    if (connected && dg_stack_is_empty(&comm->queue)) {
        if (nexal_internal_send_datagram(comm, dg) == 0)
            return 0;
        TD_DEBUG_LINE(0,
                      "nexal_comm_send_datagram: Failed to send dg (COMM=%p). Trying to push into dg queue.",
                      static_cast<void *>(comm));
        if (priority != NEXAL_PRIORITY_HIGH && nexal_try_push_to_queue(comm, dg) != 0)
            return -1;
    }
    return nexal__comm_push(comm, dg);
}
