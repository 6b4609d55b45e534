// The inactivity time-out of a session: re-armed by every datagram the
// session sends or receives; when it runs out the session's handler decides,
// or without one the session ends.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"

// Runs after the session has been idle for session->timeout ms; a closed session is neither
// handled nor re-armed.
static void nexal_internal_session_timeout_handler(void *arg)
{
    auto *session = static_cast<_NexalSession *>(arg);
    int id = static_cast<int>(session->id);
    if (session->flags & NEXAL_SESSION_CLOSED) {
        TD_DEBUG_LINE(0, "nexal_internal_session_timeout_handler: session (%d) is closed", id);
        return;
    }
    if (!session->timeout_handler) {
        TD_DEBUG_LINE(0, "nexal_internal_session_timeout_handler: No handler for session %d. Closing session",
                      id);
        nexal_end_session_e(session, SESSION_TIMEOUT);
        return;
    }
    TD_DEBUG_LINE(0, "nexal_internal_session_timeout_handler: Invoking user handler for session %d", id);
    // A non-zero return ends the session; re-arming then reads session->timeout as it stands after
    // the handler, so a handler that sets it to 0 stops the timer.
    if (session->timeout_handler(session) != 0)
        nexal_end_session_e(session, END_BY_APPLICATION);
    if (session->timeout != 0) {
        TD_DEBUG_LINE(0, "nexal_internal_session_timeout_handler: Re-scheduling for session %d", id);
        T_event_sched_e(session->env->t_env, session->timeout, nexal_internal_session_timeout_handler,
                        session);
    }
}

void nexal_reschedule_timeout(_NexalSession *session)
{
    // A time-out of 0 means it is off, and traffic does not arm it.
    if (session->timeout == 0)
        return;
    TD_DEBUG_LINE(0, "nexal_reschedule_timeout: Re-scheduling for session %d", static_cast<int>(session->id));
    // Rescheduling replaces the pending event, so each datagram pushes the deadline a full
    // time-out past now.
    T_event_resched_e(session->env->t_env, session->timeout, nexal_internal_session_timeout_handler, session);
}

// A null or closed session refuses, with the caller's lines.
static bool settable(_NexalSession *session, const char *who)
{
    // A null session sets an errno; a closed one only logs.
    if (!session) {
        TD_DEBUG_LINE(0, "%s: NULL session", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return false;
    }
    if (session->flags & NEXAL_SESSION_CLOSED) {
        TD_DEBUG_LINE(0, "%s: session %d is closed", who, static_cast<int>(session->id));
        return false;
    }
    return true;
}

int nexal_set_session_timeout(_NexalSession *session, int timeout_ms)
{
    static const char who[] = "nexal_set_session_timeout";
    if (!settable(session, who))
        return -1;
    // A negative value is refused without an errno; 0 is allowed and cancels the timer.
    if (timeout_ms < 0) {
        TD_DEBUG_LINE(0, "%s: illegal timeout value %d", who, timeout_ms);
        return -1;
    }
    TD_DEBUG_LINE(0, "%s: new timeout for session %d is %d", who, static_cast<int>(session->id), timeout_ms);
    session->timeout = timeout_ms;
    // Setting a time-out restarts the countdown from now.
    if (timeout_ms != 0)
        T_event_resched_e(session->env->t_env, timeout_ms, nexal_internal_session_timeout_handler, session);
    else
        T_event_desched_e(session->env->t_env, nexal_internal_session_timeout_handler, session);
    return 0;
}

int nexal_set_session_timeout_handler(_NexalSession *session, NexalTimeoutHandler handler)
{
    if (!settable(session, "nexal_set_session_timeout_handler"))
        return -1;
    session->timeout_handler = handler;
    return 0;
}

void nexal__cancel_timeout(_NexalSession *session)
{
    // Only the event is cancelled; the stored time-out and handler stay, so later traffic re-arms
    // it.
    T_event_desched_e(session->env->t_env, nexal_internal_session_timeout_handler, session);
}
