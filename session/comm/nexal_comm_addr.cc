// What a session can learn of its connection: the addresses at both ends,
// how congested it is and whether the peer has said anything on it.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/nexal_comm_record.h"
#include "session/session/nexal_session_record.h"

// Shared by the four address calls; local chooses the near or the far end of the FwConn.
static int nexal_get_address(_NexalSession *session, bool local, int *comm_type, inx_addr_hvt *addr,
                             uint16_t *port)
{
    if (!session || !comm_type || !addr || !port) {
        TD_DEBUG_LINE(0, "nexal_get_address: Missing parameters");
        return -1;
    }
    _NexalComm *comm = session->comm;
    *comm_type = comm ? comm->type : 0;
    addr->type = XADDR_NONE;
    *port = 0;
    bool fwconn = comm && (comm->type == NEXAL_COMM_TCP || comm->type == NEXAL_COMM_AUTH);
    if (fwconn && comm->tcp && comm->tcp->conn) {
        FwConn *conn = comm->tcp->conn;
        *addr = local ? conn->local_addr : conn->peer_addr;
        *port = local ? conn->local_port : conn->peer_port;
    }
    return 0;
}

static int ipv4_address(_NexalSession *session, bool local, int *comm_type, uint32_t *addr, uint16_t *port)
{
    inx_addr_hvt x;
    // This also fails when the address is not IPv4, including the XADDR_NONE of an unconnected
    // session, although the x forms return 0 in that case.
    if (!addr || nexal_get_address(session, local, comm_type, &x, port) != 0 || x.type != XADDR_IPV4)
        return -1;
    *addr = x.ipv4;
    return 0;
}

int nexal_get_local_xaddress(_NexalSession *session, int *comm_type, inx_addr_hvt *addr, uint16_t *port)
{
    return nexal_get_address(session, true, comm_type, addr, port);
}

int nexal_get_peer_xaddress(_NexalSession *session, int *comm_type, inx_addr_hvt *addr, uint16_t *port)
{
    return nexal_get_address(session, false, comm_type, addr, port);
}

int nexal_get_local_address(_NexalSession *session, int *comm_type, uint32_t *addr, uint16_t *port)
{
    return ipv4_address(session, true, comm_type, addr, port);
}

int nexal_get_peer_address(_NexalSession *session, int *comm_type, uint32_t *addr, uint16_t *port)
{
    return ipv4_address(session, false, comm_type, addr, port);
}

int nexal_get_queue_state(_NexalSession *session)
{
    if (!session || !session->comm) {
        TD_DEBUG_LINE(0, "nexal_get_queue_state: something is wrong with this NexalSession");
        return -1;
    }
    // One of NEXAL_NOT_CONGESTED, NEXAL_DGS_QUEUED or NEXAL_CONGESTED, as the connection last set
    // it.
    return session->comm->congestion;
}

int nexal_get_comm_heard(_NexalSession *session, int *connected, int *heard)
{
    if (!session || !session->comm || !connected || !heard) {
        TD_DEBUG_LINE(0, "nexal_get_comm_heard: no session, no connection or missing parameters");
        return -1;
    }
    const _NexalComm *comm = session->comm;
    *connected = (comm->state & NEXAL_COMM_CONNECTED) ? 1 : 0;
    *heard = comm->heard;
    return 0;
}
