// Making sessions: the record, its entry in the connection and the creator
// and start handlers, for both sides; and the client side's opening, which
// sends the create-session datagram without waiting for the transport.
#include <cstdio>
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/internal/debug_text.h"
#include "session/rpc/nexal_rpc.h"
#include "session/session/internal/nexal_session_internal.h"

// Runs a creation hook; false (with its line, which ends with the session's
// name) when it refused the session.
static bool run_hook(NexalSessionHook hook, _NexalSession *session, const char *line)
{
    // A missing hook counts as accepting the session.
    if (!hook || hook(session) == 0)
        return true;
    TD_DEBUG_LINE(0, "%s%s", line, session->name);
    return false;
}

// The client calls this with a fresh id; the server calls it with the id from the peer's create
// datagram. Each failure destroys the partial record with its own reason and returns null, so the
// caller must not touch the record again.
_NexalSession *nexal__make_session(_NexalComm *comm, uint32_t id, int generic)
{
    _NexalEntity *entity = comm->entity;
    // calloc starts flags, comm, the keep-alive and time-out values and the ping state at zero.
    auto *session = static_cast<_NexalSession *>(calloc(1, sizeof(_NexalSession)));
    if (!session) {
        nexal__debug_line("Unable to allocate memory for session.");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    session->id = id;
    // For id 42 the name is "SESSION ID:42".
    snprintf(session->name, sizeof session->name, "SESSION ID:%d", static_cast<int>(id));
    session->env = entity->env;
    session->generic = generic ? 1 : 0;
    // A failure here comes before the session joins a connection, so its destruction finds no
    // entity and runs no handlers.
    if (nexal_rpc_init_wait_list(session) != 0) {
        nexal__debug_line("Unable to nexal_rpc_init_wait_list");
        nexal_destroy_session(session, SESSION_NOT_ENDED);
        return nullptr;
    }
    // A duplicate id in the connection's table fails here, and the session ends with
    // UNABLE_TO_ATTACH_COMM.
    if (nexal_add_session_to_comm(comm, session) != 0) {
        nexal__debug_line("Error in adding session to comm");
        nexal_destroy_session(session, UNABLE_TO_ATTACH_COMM);
        return nullptr;
    }
    // The flags go up before the calls, so that a failing creator or start
    // handler still gets its deletor and end handler.
    session->flags |= NEXAL_SESSION_CREATED;
    const _NexalEntityType *type = entity->type;
    // The generic flag selects the generic creator and start handler. A nonzero return from the
    // type's creator ends the session with ENTITY_TYPE_SESSION_INIT_FAIL, and one from the user's
    // start handler with ENTITY_SESSION_INIT_FAIL.
    bool made = generic ? run_hook(type->generic_session_creator, session,
                                   "Entity type generic session creator:bad init ")
                        : run_hook(type->session_creator, session, "Entity type session creator:bad init ");
    if (!made) {
        nexal_destroy_session(session, ENTITY_TYPE_SESSION_INIT_FAIL);
        return nullptr;
    }
    session->flags |= NEXAL_SESSION_STARTED;
    bool started = generic
                       ? run_hook(entity->generic_session_start, session,
                                  "User Specified generic session creator failed: ")
                       : run_hook(entity->session_start, session, "User Specified session creator failed: ");
    if (!started) {
        nexal_destroy_session(session, ENTITY_SESSION_INIT_FAIL);
        return nullptr;
    }
    return session;
}

_NexalSession *nexal_new_session_e(_NexalEntity *own, _NexalEntity *peer, int comm_type, int generic)
{
    if (!own || !peer) {
        nexal__debug_line("nexal_new_session_e: NULL entity");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    uint32_t id = nexal_get_new_id(own->env);
    // When either entity asks for a connection per session, the connection is keyed by the new
    // session id, so each session gets its own. Otherwise it is keyed by the peer's id, so
    // sessions to one peer share a connection.
    bool per_session = (own->flags | peer->flags) & NEXAL_ENTITY_COMM_PER_SESSION;
    _NexalComm *comm = nexal_get_comm(own, peer, comm_type, 0, nullptr, per_session ? id : peer->id);
    if (!comm)
        return nullptr;
    // A closing connection is refused without setting an error code.
    if (nexal__comm_closing(comm)) {
        nexal__debug_line("nexal_new_session_e: Comm is closed");
        return nullptr;
    }
    _NexalSession *session = nexal__make_session(comm, id, generic);
    if (!session)
        return nullptr;
    // The create datagram goes out at high priority, so congestion does not hold it back. The
    // peer's ACCEPTED or BAD_VERSION reply arrives later and is handled by the demultiplexer.
    int type = generic ? DGTYPE_CREATE_GENERIC_SESSION : DGTYPE_CREATE_SESSION;
    if (nexal_send_simple_high_pri_datagram(session, type, nullptr, 0) != 0) {
        nexal__debug_line(generic ? "nexal_new_session_e: Unable to send DGTYPE_CREATE_GENERIC_SESSION..."
                                  : "nexal_new_session_e: Unable to send DGTYPE_CREATE_SESSION...");
        nexal_destroy_session(session, COMM_FAILURE);
        return nullptr;
    }
    return session;
}

_NexalSession *nexal_new_session(_NexalEntity *own, _NexalEntity *peer, int comm_type)
{
    return nexal_new_session_e(own, peer, comm_type, 0);
}

_NexalSession *nexal_new_generic_session(_NexalEntity *own, _NexalEntity *peer)
{
    // A generic session accepts any connection type.
    return nexal_new_session_e(own, peer, NEXAL_COMM_ANY, 1);
}
