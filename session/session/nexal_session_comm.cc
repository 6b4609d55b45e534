// A session's place in its connection: entering it, leaving it, and moving
// to the entity's void connection when the session outlives its peer.
#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/nexal_timer.h"

// Attaches a session to a connection's table under its id and points the session at that
// connection. A duplicate id fails with NEXAL_ERR_SESSION_ID and a failed insert with
// NEXAL_ERR_MALLOC; in both cases session->comm is left as it was.
int nexal_add_session_to_comm(_NexalComm *comm, _NexalSession *session)
{
    if (hash_lookup(comm->sessions, hash_int_key(session->id))) {
        TD_DEBUG_LINE(0, "ID=%d already in hash of comm=%p", static_cast<int>(session->id),
                      static_cast<void *>(comm));
        nexal_set_errno(NEXAL_ERR_SESSION_ID);
        return -1;
    }
    if (!hash_insert(comm->sessions, hash_int_key(session->id), session)) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    session->comm = comm;
    // A connection that gains a session is taken off any pending destruction, the counterpart of
    // nexal__schedule_destroy_comm in nexal_destroy_session.
    nexal__comm_cancel_destroy(comm);
    return 0;
}

void nexal_remove_session_from_comm(_NexalSession *session)
{
    _NexalComm *comm = session->comm;
    if (!comm)
        return;
    // While the connection is being destroyed, only the table entry goes: no keep-alive
    // re-election, no read resume and no idle notice.
    if (comm->close_flags & NEXAL_COMM_DESTROYING) {
        // The dying connection hands its sessions on itself; it only must
        // not find this one again.
        if (hash_lookup(comm->sessions, hash_int_key(session->id)) == session)
            hash_delete(comm->sessions, hash_int_key(session->id));
        return;
    }
    // Zeroes this session's keep-alive interval, so the connection's keep-alive passes to another
    // session if this one owned it.
    nexal_stop_keep_alive(session);
    // The connection counts read suspensions, so a hold still set by this session is released
    // here; otherwise the connection would stay suspended after the session leaves.
    if (session->flags & NEXAL_SESSION_READ_SUSPENDED)
        nexal_resume_session_read(session);
    // The entry is deleted only when it is this very record, so another session under the same id
    // is not removed.
    if (hash_lookup(comm->sessions, hash_int_key(session->id)) == session)
        hash_delete(comm->sessions, hash_int_key(session->id));
    // The idle notice, with session id 0, goes out when the last session leaves a passive
    // connection or one whose entity uses a connection per session.
    bool tells_peer =
        (comm->state & NEXAL_COMM_PASSIVE) || (comm->entity->flags & NEXAL_ENTITY_COMM_PER_SESSION);
    if (hash_nelements(comm->sessions) == 0 && tells_peer) {
        TD_DEBUG_LINE(0, "All sessions removed from comm %p. Peer may close it.", static_cast<void *>(comm));
        nexal_send_simple_high_pri_datagram(nullptr, DGTYPE_COMM_IDLE, comm, 0);
    }
}

void nexal_session_doesnt_need_peer(_NexalSession *session)
{
    // Calling it again, or with null, does nothing. The mark makes peer_gone and
    // nexal__session_lost_comm try the void connection before destroying the session.
    if (!session || (session->flags & NEXAL_SESSION_NO_PEER_NEEDED))
        return;
    session->flags |= NEXAL_SESSION_NO_PEER_NEEDED;
    TD_DEBUG_LINE(0, "%s: Does not need peer", session->name);
}

// Requires the mark from nexal_session_doesnt_need_peer and an entity that is not being destroyed.
// The session leaves its connection first, which may send the idle notice. It then joins the
// entity's void connection, which is made with a fresh id on first use and shared by later moves.
int nexal_move_session_to_non_comm(_NexalSession *session)
{
    if (!session || !(session->flags & NEXAL_SESSION_NO_PEER_NEEDED) || !session->comm)
        return -1;
    _NexalEntity *entity = session->comm->entity;
    if (!entity || (entity->flags & NEXAL_ENTITY_DESTROYING))
        return -1;
    nexal_remove_session_from_comm(session);
    if (!entity->void_comm) {
        entity->void_comm =
            nexal_get_comm(entity, nullptr, NEXAL_COMM_VOID, 0, nullptr, nexal_get_new_id(entity->env));
        if (!entity->void_comm) {
            TD_DEBUG_LINE(0, "Unable to create void_comm");
            return -1;
        }
    }
    if (nexal_add_session_to_comm(entity->void_comm, session) != 0) {
        TD_DEBUG_LINE(0, "Unable to add %s to void_comm", session->name);
        return -1;
    }
    session->flags |= NEXAL_SESSION_ON_VOID_COMM;
    return 0;
}

void nexal__session_lost_comm(_NexalSession *session)
{
    // A marked session not yet on the void connection is moved there. Otherwise, or if the move
    // fails, it is destroyed: with SIC_FAILURE when its connection is authenticated and has a
    // nonzero sic_errno, else with COMM_IS_DEAD.
    bool spare =
        (session->flags & NEXAL_SESSION_NO_PEER_NEEDED) && !(session->flags & NEXAL_SESSION_ON_VOID_COMM);
    if (spare && nexal_move_session_to_non_comm(session) == 0)
        return;
    _NexalComm *comm = session->comm;
    bool sic_failed = comm && comm->type == NEXAL_COMM_AUTH && comm->sic_errno != 0;
    nexal_destroy_session(session, sic_failed ? SIC_FAILURE : COMM_IS_DEAD);
}
