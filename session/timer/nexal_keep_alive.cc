// The keep-alive of a connection: type 15 at the smallest interval its
// sessions asked for, sent on behalf of the session that asked for it.
#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session_record.h"
#include "session/timer/internal/nexal_timer_internal.h"

// The event loop of the connection's environment, on which the keep-alive timer runs.
static fwd_env *loop_of(const _NexalComm *comm)
{
    return comm->entity->env->t_env;
}

// Sent whether or not other datagrams passed in the meantime.
static void keep_alive_send(void *arg)
{
    auto *comm = static_cast<_NexalComm *>(arg);
    void *key = hash_int_key(comm->keep_alive_owner);
    // The owner is looked up by id at each firing. If it has left the table nothing is sent, but
    // the timer is still re-armed while an interval remains.
    auto *owner = static_cast<_NexalSession *>(hash_lookup(comm->sessions, key));
    TD_DEBUG_LINE(0, "keep_alive_send(comm %p): session_id: %d, interval: %d", arg,
                  static_cast<int>(comm->keep_alive_owner), comm->keep_alive_interval);
    if (owner)
        nexal_send_simple_high_pri_datagram(owner, DGTYPE_KEEP_ALIVE, nullptr, 0);
    if (comm->keep_alive_interval != 0)
        T_event_sched_e(loop_of(comm), comm->keep_alive_interval, keep_alive_send, comm);
}

void nexal__stop_comm_keep_alive(_NexalComm *comm)
{
    T_event_desched_e(loop_of(comm), keep_alive_send, comm);
}

// The session with the smallest non-zero interval; the first met wins ties.
static _NexalSession *shortest_interval(_NexalComm *comm)
{
    // Intervals of 0, 500, 300 and 300 pick the first 300. All zero, or a null iterator, gives
    // null.
    _NexalSession *best = nullptr;
    hash_iterator *it = hash_iterator_create(comm->sessions);
    while (it) {
        auto *session = static_cast<_NexalSession *>(hash_iterator_next(it));
        if (!session)
            break;
        int interval = session->keep_alive_interval;
        if (interval != 0 && (!best || interval < best->keep_alive_interval))
            best = session;
    }
    hash_iterator_destroy(it);
    return best;
}

// Keeps keep_alive_owner and keep_alive_interval at the smallest request after the session's
// keep_alive_interval has changed, so callers set that field first.
int nexal_comm_set_keep_alive_interval(_NexalComm *comm, _NexalSession *session)
{
    void *c = static_cast<void *>(comm);
    int interval = session->keep_alive_interval;
    // A zero from a session that does not own the keep-alive changes nothing. From the owner, the
    // timer is cancelled and the smallest remaining request takes over. The caller's own interval
    // is already 0, so shortest_interval skips it even though it is still in the table.
    if (interval == 0) {
        if (comm->keep_alive_owner != session->id)
            return 0;
        TD_DEBUG_LINE(0, "set_keep_alive(comm %p), session %d, owner, stopping keep alive", c,
                      static_cast<int>(session->id));
        nexal__stop_comm_keep_alive(comm);
        _NexalSession *next = shortest_interval(comm);
        comm->keep_alive_owner = next ? next->id : 0;
        comm->keep_alive_interval = next ? next->keep_alive_interval : 0;
        TD_DEBUG_LINE(0, "set_keep_alive(comm %p): the alternative is: session: %d interval: %d", c,
                      static_cast<int>(comm->keep_alive_owner), comm->keep_alive_interval);
        if (comm->keep_alive_interval != 0)
            T_event_sched_e(loop_of(comm), comm->keep_alive_interval, keep_alive_send, comm);
        return 0;
    }
    // On the first request the session becomes the owner and the timer is armed.
    if (comm->keep_alive_interval == 0) {
        comm->keep_alive_owner = session->id;
        comm->keep_alive_interval = interval;
        TD_DEBUG_LINE(0, "set_keep_alive(comm %p): first time setting: session: %d, interval: %d", c,
                      static_cast<int>(session->id), interval);
        T_event_sched_e(loop_of(comm), interval, keep_alive_send, comm);
    } else if (interval < comm->keep_alive_interval) {
        // The armed timer keeps its due time and takes the new interval
        // when it fires.
        comm->keep_alive_owner = session->id;
        comm->keep_alive_interval = interval;
        TD_DEBUG_LINE(0, "set_keep_alive(comm %p): changed setting: session: %d, interval: %d", c,
                      static_cast<int>(session->id), interval);
    }
    // A request equal to or above the interval in force, even from the owner, leaves the
    // connection as it is: with 1000 in force, a request of 2000 changes nothing.
    return 0;
}

// Rejects a null session (NEXAL_ERR_NULL_ARG), a missing or closing connection and a negative
// interval. An interval of 0 is accepted and acts like nexal_stop_keep_alive.
int nexal_start_keep_alive(_NexalSession *session, int interval_ms)
{
    if (!session) {
        TD_DEBUG_LINE(0, "nexal_start_keep_alive: session is NULL");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (!session->comm || nexal__comm_closing(session->comm)) {
        TD_DEBUG_LINE(0, "nexal_start_keep_alive: COMM is closed for session %d",
                      static_cast<int>(session->id));
        return -1;
    }
    if (interval_ms < 0) {
        TD_DEBUG_LINE(0, "nexal_start_keep_alive: illegal interval %d", interval_ms);
        return -1;
    }
    session->keep_alive_interval = interval_ms;
    return nexal_comm_set_keep_alive_interval(session->comm, session);
}

int nexal_stop_keep_alive(_NexalSession *session)
{
    if (!session) {
        TD_DEBUG_LINE(0, "nexal_stop_keep_alive: session is NULL");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (!session->comm) {
        TD_DEBUG_LINE(0, "nexal_stop_keep_alive: no COMM for session %d", static_cast<int>(session->id));
        return -1;
    }
    // On a closing connection, returns 0 without touching the session's interval or the
    // connection's keep-alive.
    if (nexal__comm_closing(session->comm))
        return 0;
    session->keep_alive_interval = 0;
    return nexal_comm_set_keep_alive_interval(session->comm, session);
}
