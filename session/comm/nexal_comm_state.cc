// What a connection does when its transport connects or drains, and the
// signals it passes to its sessions.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session_record.h"

// Marks the connection connected and then runs these steps in order: it applies the sessions' read
// suspension (suspend_read_ref above 0) to the FwConn, replays the queue, signals
// NEXAL_SIG_CONNECTED, and runs the drain step.
void nexal_comm_connected(_NexalComm *comm)
{
    if (!comm) {
        TD_DEBUG_LINE(0, "NULL comm in nexal_comm_connected");
        return;
    }
    // The flag is set before the replay because nexal_comm_send_datagram replays the queue only on
    // a connected comm.
    comm->state |= NEXAL_COMM_CONNECTED;
    bool fwconn = comm->type == NEXAL_COMM_TCP || comm->type == NEXAL_COMM_AUTH;
    if (fwconn && comm->suspend_read_ref != 0 && comm->tcp && comm->tcp->conn) {
        fwasync_conn_suspend_read(comm->tcp->conn);
        fwasync_set_events(comm->tcp->conn);
    }
    nexal_comm_send_datagram(comm, nullptr, NEXAL_PRIORITY_NORMAL);
    nexal_comm_notify(comm, NEXAL_SIG_CONNECTED);
    nexal__comm_drained(comm);
}

// While datagrams are still queued, this only retries the replay (a null datagram makes
// nexal_comm_send_datagram replay, recompute congestion and return). Sessions get
// NEXAL_SIG_DRAINED only once the queue is empty.
void nexal__comm_drained(_NexalComm *comm)
{
    if (!dg_stack_is_empty(&comm->queue)) {
        nexal_comm_send_datagram(comm, nullptr, NEXAL_PRIORITY_NORMAL);
        return;
    }
    // The level is reset before the signal, so handlers that send at once see the connection as
    // not congested.
    comm->congestion = NEXAL_NOT_CONGESTED;
    nexal_comm_notify(comm, NEXAL_SIG_DRAINED);
}

// The ids of the sessions, taken before any handler runs: a handler may end
// sessions of the connection while the others are still to be told.
static uint32_t *session_ids(_NexalComm *comm, int *count)
{
    *count = 0;
    int n = hash_nelements(comm->sessions);
    if (n == 0)
        return nullptr;
    // When malloc or the iterator fails, this returns null with count 0, and notify tells no
    // session.
    auto *ids = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    hash_iterator *it = ids ? hash_iterator_create(comm->sessions) : nullptr;
    if (!it) {
        free(ids);
        return nullptr;
    }
    // The loop stops at the n counted above, or earlier if the iterator runs out.
    while (*count < n) {
        auto *session = static_cast<_NexalSession *>(hash_iterator_next(it));
        if (!session)
            break;
        ids[(*count)++] = session->id;
    }
    hash_iterator_destroy(it);
    return ids;
}

// Calls the entity type's event handler with signo once per session, skipping sessions with
// signal_disabled. Each id is looked up again just before its call, so a session that an earlier
// handler ended is not called.
void nexal_comm_notify(_NexalComm *comm, int signo)
{
    TD_DEBUG_LINE(0, "COM %p got signal %d", static_cast<void *>(comm), signo);
    NexalSignalHook handler = comm->entity->type ? comm->entity->type->event_handler : nullptr;
    if (!handler)
        return;
    int count = 0;
    uint32_t *ids = session_ids(comm, &count);
    for (int i = 0; i < count; i++) {
        void *key = hash_int_key(ids[i]);
        auto *session = static_cast<_NexalSession *>(hash_lookup(comm->sessions, key));
        if (session && !session->signal_disabled)
            handler(session, signo);
    }
    free(ids);
}

// Counts the sessions that need the connection: every session except those with
// NEXAL_SESSION_NO_PEER_NEEDED set and NEXAL_SESSION_PEER_GONE clear. With three sessions (one
// with only NO_PEER_NEEDED, one with both flags, one with neither) the result is 2; if the
// iterator cannot be made, it is 0.
int nexal_comm_is_needed(_NexalComm *comm)
{
    int total = 0;
    int needed = 0;
    hash_iterator *it = hash_iterator_create(comm->sessions);
    while (it) {
        auto *session = static_cast<_NexalSession *>(hash_iterator_next(it));
        if (!session)
            break;
        total++;
        bool spare =
            (session->flags & NEXAL_SESSION_NO_PEER_NEEDED) && !(session->flags & NEXAL_SESSION_PEER_GONE);
        if (!spare)
            needed++;
    }
    hash_iterator_destroy(it);
    TD_DEBUG_LINE(0, "nexal_comm_is_needed:comm %p %d/%d sessions need the comm.", static_cast<void *>(comm),
                  needed, total);
    return needed;
}
