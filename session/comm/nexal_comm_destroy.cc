// Destroying a connection with every session on it, at once or as a
// scheduled call.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/seam/sic_seam.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_status.h"

static void destroy_comm_call(void *comm)
{
    nexal_destroy_comm(static_cast<_NexalComm *>(comm));
}

void nexal__destroy_comm_entry(void *comm)
{
    nexal_destroy_comm(static_cast<_NexalComm *>(comm));
}

void nexal__schedule_destroy_comm(_NexalComm *comm, int delay_ms)
{
    if (comm->close_flags & NEXAL_COMM_DESTROYING)
        return;
    comm->close_flags |= NEXAL_COMM_SCHEDULED;
    T_event_sched_e(comm->entity->env->t_env, delay_ms, destroy_comm_call, comm);
}

void nexal__comm_cancel_destroy(_NexalComm *comm)
{
    if (!(comm->close_flags & NEXAL_COMM_SCHEDULED))
        return;
    comm->close_flags &= static_cast<uint8_t>(~NEXAL_COMM_SCHEDULED);
    T_event_desched_e(comm->entity->env->t_env, destroy_comm_call, comm);
}

// The FwConn no longer reports to the connection.
static void detach(FwConn *conn)
{
    conn->end_cb = nullptr;
    conn->timeout_handler = nullptr;
    conn->handler = nullptr;
    fwasync_set_opaque(conn, nullptr, nullptr);
}

static void release_transport(_NexalComm *comm)
{
    switch (comm->type) {
    case NEXAL_COMM_TCP:
        // Held writes leave first, as far as the socket takes them.
        nexal__comm_release_writes(comm);
        if (comm->tcp && comm->tcp->conn) {
            FwConn *conn = comm->tcp->conn;
            detach(conn);
            fwasync_end_conn(conn);
        }
        free(comm->tcp);
        comm->tcp = nullptr;
        break;
    case NEXAL_COMM_INPROC:
        nexal__inproc_unlink(comm);
        break;
    case NEXAL_COMM_VOID:
        if (comm->entity->void_comm == comm)
            comm->entity->void_comm = nullptr;
        break;
    case NEXAL_COMM_AUTH:
        if (comm->tcp) {
            if (NexalAuthPending *pending = comm->tcp->pending) {
                comm->tcp->pending = nullptr;
                if (pending->connect) {
                    // The connect would go on without anyone waiting for it,
                    // its socket, time-outs and handshake deadline keeping
                    // the loop alive: it ends now, and never calls back.
                    sic_client_abort(pending->connect);
                    free(pending);
                } else {
                    pending->comm = nullptr;
                }
            }
            nexal__comm_release_writes(comm);
            if (comm->tcp->conn) {
                FwConn *conn = comm->tcp->conn;
                detach(conn);
                nexal__comm_release_reader(conn);
                nexal_return_handler_to_sic(conn);
            }
        }
        free(comm->tcp);
        comm->tcp = nullptr;
        break;
    default:
        TD_DEBUG_LINE(0, "BAD COMM TYPE %d", comm->type);
        break;
    }
}

// Each session leaves the table before it is handed on, one at a time, so
// that handlers that end other sessions of the connection find a table that
// still tells the truth.
static void destroy_sessions(_NexalComm *comm)
{
    TD_DEBUG_LINE(0, "Destroying comm %p with %d active sessions", static_cast<void *>(comm),
                  hash_nelements(comm->sessions));
    while (hash_nelements(comm->sessions) > 0) {
        hash_iterator *it = hash_iterator_create(comm->sessions);
        auto *session = it ? static_cast<_NexalSession *>(hash_iterator_next(it)) : nullptr;
        hash_iterator_destroy(it);
        if (!session)
            break;
        hash_delete(comm->sessions, hash_int_key(session->id));
        nexal__session_lost_comm(session);
    }
    hash_destroy(comm->sessions);
    comm->sessions = nullptr;
}

void nexal_destroy_comm(_NexalComm *comm)
{
    if (!comm)
        return;
    TD_DEBUG_LINE(0, "destroying comm %p", static_cast<void *>(comm));
    if (comm->close_flags & NEXAL_COMM_DESTROYING) {
        TD_DEBUG_LINE(0, "nexal_destroy_comm: comm=%p already closed", static_cast<void *>(comm));
        return;
    }
    comm->close_flags |= NEXAL_COMM_DESTROYING;
    _NexalEntity *entity = comm->entity;
    nexal__stop_comm_keep_alive(comm);
    if (comm->close_hook)
        comm->close_hook(comm, comm->close_arg);
    release_transport(comm);
    if (comm->sessions)
        destroy_sessions(comm);
    dg_stack_destroy(&comm->queue);
    nexal__comm_clear_reassembly(comm);
    if (entity) {
        // An entity being destroyed walks its own table and frees it.
        void *key = hash_int_key(comm->key);
        if (!(entity->flags & NEXAL_ENTITY_DESTROYING) && hash_lookup(entity->comms, key) == comm) {
            TD_DEBUG_LINE(0, "REMOVING comm=%p from ent=%p with key=%x", static_cast<void *>(comm),
                          static_cast<void *>(entity), comm->key);
            hash_delete(entity->comms, key);
        }
        T_event_desched_e(entity->env->t_env, destroy_comm_call, comm);
    } else {
        TD_DEBUG_LINE(0, "nexal_destroy_comm %p with ent=NULL!!! (type=%d)", static_cast<void *>(comm),
                      comm->type);
    }
    free(comm->sic_errmsg);
    free(comm->sic_errstep);
    free(comm);
}
