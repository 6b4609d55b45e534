// Reading a session's fields.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_errno.h"
#include "session/internal/debug_text.h"
#include "session/session/internal/nexal_session_internal.h"

int nexal_session_end_reason(_NexalSession *session)
{
    // A null session gives -1, which stays distinct from SESSION_NOT_ENDED (0).
    return session ? session->end_reason : -1;
}

int nexal_session_demux_failure(_NexalSession *session)
{
    // Unlike the end reason, a null session gives 0 here, the same as a session that did not end
    // through a failing demultiplexer.
    return session ? session->demux_failure : 0;
}

int nexal_session_is_closed(_NexalSession *session)
{
    // A null session counts as closed; otherwise the flag test is turned into exactly 0 or 1.
    return session ? (session->flags & NEXAL_SESSION_CLOSED) != 0 : 1;
}

_NexalEnv *nexal_get_session_env(_NexalSession *session)
{
    return session ? session->env : nullptr;
}

// The session's connection, unless the session is null or closed.
static _NexalComm *open_comm(_NexalSession *session, const char *null_line, const char *closed_line)
{
    // Null or closed sessions give null with a debug line; an open session gives its connection,
    // which may itself be null, so callers must still test the result.
    if (!session) {
        nexal__debug_line(null_line);
        return nullptr;
    }
    if (session->flags & NEXAL_SESSION_CLOSED) {
        nexal__debug_line(closed_line);
        return nullptr;
    }
    return session->comm;
}

_NexalEntity *nexal_get_own_entity(_NexalSession *session)
{
    _NexalComm *comm =
        open_comm(session, "nexal_get_own_entity: NULL Session", "nexal_get_own_entity: Session is closed");
    // The own entity is the connection's entity, read through the connection, not a field of the
    // session.
    return comm ? comm->entity : nullptr;
}

_NexalEntity *nexal_get_peer_entity(_NexalSession *session)
{
    _NexalComm *comm =
        open_comm(session, "nexal_get_peer_entity: NULL Session", "nexal_get_peer_entity: Session is closed");
    // The peer is likewise the connection's peer, so every session on one connection reports the
    // same peer.
    return comm ? comm->peer : nullptr;
}

int nexal_is_generic_session(_NexalSession *session)
{
    if (!session) {
        nexal__debug_line("is_generic_session: NULL session");
        return -1;
    }
    // A generic session gives ~0, all bits set, which as an int has the same value as the -1 given
    // for a null session; only the debug line tells those apart.
    return session->generic ? ~0 : 0;
}

NexalSignalHook nexal_session_get_user_signal_handler(_NexalSession *session)
{
    // The hook belongs to the entity, not the session, and this getter does not look at
    // signal_disabled, so it returns the hook even when the session has disabled it.
    if (!session || !session->comm || !session->comm->entity)
        return nullptr;
    return session->comm->entity->signal_handler;
}

int nexal_session_signal_handler_disable(_NexalSession *session)
{
    if (!session) {
        nexal__debug_line("nexal_session_signal_handler_disable: NULL session");
        return -1;
    }
    // Only the session's own flag changes; the entity's hook and its other sessions stay as they
    // are.
    session->signal_disabled = 1;
    return 0;
}

int nexal_session_signal_handler_enable(_NexalSession *session)
{
    if (!session) {
        nexal__debug_line("nexal_session_sig_handler_enable: NULL session");
        return -1;
    }
    session->signal_disabled = 0;
    return 0;
}

void **_nexal_get_session_state_ptr(_NexalSession *session)
{
    if (!session) {
        nexal__debug_line("NULL session does not have a state");
        return nullptr;
    }
    // The address of the slot is given so the caller can store into it; it stays valid only while
    // the session record lives, which nexal_destroy_session frees.
    return &session->state;
}

void **_nexal_get_session_opaque_ptr(_NexalSession *session)
{
    if (!session) {
        nexal__debug_line("NULL session does not have an opaque");
        return nullptr;
    }
    return &session->opaque;
}
