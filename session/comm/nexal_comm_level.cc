// Datagrams for the connection itself rather than for one of its sessions.
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/session/nexal_session.h"
#include "session/timer/internal/nexal_timer_internal.h"

int nexal__comm_level_datagram(_NexalComm *comm, _NexalDatagram *dg)
{
    switch (dg_get_datagram_type(dg)) {
    case DGTYPE_COMM_IDLE:
        // The peer has no session left here; go unless ours still need it.
        if (nexal_comm_is_needed(comm) == 0)
            nexal__schedule_destroy_comm(comm, 0);
        return 0;
    case DGTYPE_PING_ENTITY_REQUEST:
        nexal__got_ping_entity_request(comm, dg);
        return 0;
    case DGTYPE_PING_ENTITY_REPLY:
        nexal__got_ping_entity_reply(comm, dg);
        return 0;
    case DGTYPE_PING_PEER_REQUEST:
        nexal__got_ping_peer_request(comm, dg);
        return 0;
    case DGTYPE_PING_PEER_REPLY:
        nexal__got_ping_peer_reply(comm, dg);
        return 0;
    case DGTYPE_FRAGMENT:
        nexal_got_dg_fragment(comm, dg);
        return 0;
    default: // DGTYPE_KEEP_ALIVE: it only had to arrive
        return 0;
    }
}
