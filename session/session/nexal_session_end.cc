// Ending sessions: on the next loop turn for the application and time-outs,
// at once for the peer and the connection. Destruction runs the handlers in
// a fixed order and always ends in the record being freed.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/rpc/nexal_rpc.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"

// Indexes the table with the reason value itself, so reason 10 gives "COMM_IS_DEAD". A negative
// reason, or one of 13 or more, gives "UNKNOWN".
const char *nexal__end_reason_name(int reason)
{
    static const char *const names[] = {
        "SESSION_NOT_ENDED",
        "END_BY_APPLICATION",
        "UNABLE_TO_ATTACH_COMM",
        "ENTITY_TYPE_SESSION_INIT_FAIL",
        "ENTITY_SESSION_INIT_FAIL",
        "COMM_FAILURE",
        "BAD_VERSION",
        "PEER_SEND_DROP",
        "PEER_ENDED",
        "PEER_SEND_RESET",
        "COMM_IS_DEAD",
        "SIC_FAILURE",
        "SESSION_TIMEOUT",
    };
    if (reason < 0 || reason >= static_cast<int>(sizeof names / sizeof names[0]))
        return "UNKNOWN";
    return names[reason];
}

// The deferred end; the reason waits in the record.
static void destroy_call(void *session)
{
    auto *s = static_cast<_NexalSession *>(session);
    nexal_destroy_session(s, s->end_reason);
}

void nexal_end_session_e(_NexalSession *session, int reason)
{
    if (!session)
        return;
    // The session is closed at once. Later sends then fail, ordinary demultiplexing stops, and a
    // second call returns here, so only one deferred end is ever scheduled.
    if (session->flags & NEXAL_SESSION_CLOSED) {
        TD_DEBUG_LINE(0, "nexal_end_session_e: session %d already closed", static_cast<int>(session->id));
        return;
    }
    TD_DEBUG_LINE(0, "nexal_end_session_e: scheduling the end of session %d", static_cast<int>(session->id));
    session->flags |= NEXAL_SESSION_CLOSED;
    // Only END_BY_APPLICATION and SESSION_TIMEOUT are kept; a PEER_ENDED passed here, for
    // instance, is recorded as END_BY_APPLICATION.
    if (reason != END_BY_APPLICATION && reason != SESSION_TIMEOUT) {
        TD_DEBUG_LINE(0, "nexal_end_session_e: unknown reason assuming end by application");
        reason = END_BY_APPLICATION;
    }
    session->end_reason = reason;
    // With zero delay the record is freed on a later turn of the loop, so the caller may still
    // read it after this returns.
    T_event_sched_e(session->env->t_env, 0, destroy_call, session);
}

void nexal_end_session(_NexalSession *session)
{
    nexal_end_session_e(session, END_BY_APPLICATION);
}

// A non-generic session gets pre_destroy unconditionally, then the user's end handler if started
// and the type's deletor if created. A generic session has no pre_destroy and uses the generic
// pair. Because nexal__make_session sets the flags before each call, a session refused by its
// creator gets its deletor but no end handler.
static void run_end_handlers(_NexalSession *session, _NexalEntity *entity)
{
    const _NexalEntityType *type = entity->type;
    bool started = session->flags & NEXAL_SESSION_STARTED;
    bool created = session->flags & NEXAL_SESSION_CREATED;
    if (!session->generic) {
        if (type->pre_destroy)
            type->pre_destroy(session);
        if (started && entity->session_end)
            entity->session_end(session);
        if (created && type->session_deletor)
            type->session_deletor(session);
        return;
    }
    if (started && entity->generic_session_end)
        entity->generic_session_end(session);
    if (created && type->generic_session_deletor)
        type->generic_session_deletor(session);
}

void nexal_destroy_session(_NexalSession *session, int reason)
{
    if (!session) {
        TD_DEBUG_LINE(0, "NULL session in nexal_destroy_session");
        return;
    }
    _NexalComm *comm = session->comm;
    _NexalEntity *entity = comm ? comm->entity : nullptr;
    session->end_reason = reason;
    TD_DEBUG_LINE(0, "Destroying session (%p) id %d (ent=%p) reason=%s", static_cast<void *>(session),
                  static_cast<int>(session->id), static_cast<void *>(entity), nexal__end_reason_name(reason));
    bool peer_gone = session->flags & NEXAL_SESSION_PEER_GONE;
    if (!peer_gone) {
        // nexal_send_datagram_e refuses closed sessions, so the flag is dropped only for the
        // END_SESSION notice and then restored. A peer that already gave the session up gets no
        // notice.
        session->flags &= static_cast<uint8_t>(~NEXAL_SESSION_CLOSED);
        nexal_send_simple_high_pri_datagram(session, DGTYPE_END_SESSION, nullptr, 0);
        session->flags |= NEXAL_SESSION_CLOSED;
    }
    // The handlers run while the session is still in its connection's table and its timers are
    // still armed.
    if (entity)
        run_end_handlers(session, entity);
    nexal_remove_session_from_comm(session);
    comm = session->comm;
    // The connection is scheduled for destruction only when the end was local, the connection is
    // not already closing and nexal_comm_is_needed reports 0.
    if (!peer_gone && comm && !nexal__comm_closing(comm) && nexal_comm_is_needed(comm) == 0)
        nexal__schedule_destroy_comm(comm, 117000);
    nexal__cancel_session_timers(session);
    // A deferred end still pending from nexal_end_session_e is descheduled, so it never runs on
    // the freed record.
    T_event_desched_e(session->env->t_env, destroy_call, session);
    nexal_rpc_destroy_wait_list(session);
    memset(static_cast<void *>(session), 0xAB, sizeof *session);
    free(session);
}
