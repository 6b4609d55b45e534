// Sending from a session: refused while the session is closed, and at normal
// priority while its connection is congested.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"

// Refuses null arguments, closed sessions and normal-priority sends on a congested connection,
// each with its own error code. High priority passes congestion, and the session-management
// datagrams in these files use it.
int nexal_send_datagram_e(_NexalSession *session, _NexalDatagram *dg, int priority)
{
    if (!session || !dg) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (session->flags & NEXAL_SESSION_CLOSED) {
        TD_DEBUG_LINE(0, "nexal_send_datagram_e: %s is closed, no DG sending...", session->name);
        nexal_set_errno(NEXAL_ERR_SESSION_CLOSED);
        return -1;
    }
    _NexalComm *comm = session->comm;
    if (priority != NEXAL_PRIORITY_HIGH && comm && comm->congestion == NEXAL_CONGESTED) {
        TD_DEBUG_LINE(0, "nexal_send_datagram_e: COMM %p used by %s is congested DG not sent",
                      static_cast<void *>(comm), session->name);
        nexal_set_errno(NEXAL_ERR_CONGESTED);
        return -1;
    }
    TD_DEBUG_LINE(0, "%s is sending DG_TYPE=%x\n", session->name, dg_get_datagram_type(dg));
    // A send counts as activity and pushes the session's time-out back.
    nexal_reschedule_timeout(session);
    return nexal_comm_send_datagram(comm, dg, priority);
}

int nexal_send_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    return nexal_send_datagram_e(session, dg, NEXAL_PRIORITY_NORMAL);
}

int nexal_send_high_pri_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    return nexal_send_datagram_e(session, dg, NEXAL_PRIORITY_HIGH);
}

// Without a session, a zeroed stand-in carries the connection and the id.
static int send_simple(_NexalSession *session, int type, _NexalComm *comm, uint32_t session_id, int priority)
{
    // Without a session, a zero-initialized local record carries only the id and the connection.
    // Its flags are 0, so it is never refused as closed, and it lives only for this call.
    _NexalSession stand_in{};
    if (!session) {
        stand_in.id = session_id;
        stand_in.comm = comm;
        session = &stand_in;
    }
    _NexalDatagram dg;
    // The datagram is built for that record with an empty payload.
    dg_init(&dg, session, type, nullptr, 0);
    return nexal_send_datagram_e(session, &dg, priority);
}

int nexal_send_simple_datagram(_NexalSession *session, int type, _NexalComm *comm, uint32_t session_id)
{
    return send_simple(session, type, comm, session_id, NEXAL_PRIORITY_NORMAL);
}

int nexal_send_simple_high_pri_datagram(_NexalSession *session, int type, _NexalComm *comm,
                                        uint32_t session_id)
{
    return send_simple(session, type, comm, session_id, NEXAL_PRIORITY_HIGH);
}
