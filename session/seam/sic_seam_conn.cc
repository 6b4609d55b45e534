// The secure channel's facts about an authenticated connection that the
// run-time keeps on the connection itself: its error code and text, its
// context id and its peer record.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/seam/sic_seam.h"

namespace {

// One address of a peer: 16 bytes in network order (IPv4 in the first 4)
// and its type, 1 IPv4 or 2 IPv6.
struct PeerAddr {
    unsigned char addr[16];
    int32_t type;
};

} // namespace

// The peer record the secure channel attaches to a connection; the address
// array grows in place beyond its first entry.
struct FwPeer {
    int type;
    char printable_name[100];
    char fwa1name[100];
    char sic_name[257];
    int naddrs;
    PeerAddr addrs[1];
};

int sic_errno(FwConn *conn)
{
    return conn ? conn->ssl_err_code : 0;
}

const char *sic_errmsg(FwConn *conn)
{
    return conn ? conn->ssl_err_msg : nullptr;
}

int sic_get_fwconn_context_id(FwConn *conn, int *ctx_id)
{
    if (!conn || !ctx_id) {
        TD_DEBUG_LINE(0, "sic_get_fwconn_context_id: NULL conn or context id pointer");
        return -1;
    }
    *ctx_id = fwasync_get_ctx_id(conn);
    return 0;
}

int getFwPeer_naddrs(FwPeer *peer)
{
    return peer ? peer->naddrs : -1;
}

int get_peer_addr(FwPeer *peer, int i)
{
    if (!peer || i < 0 || i >= peer->naddrs)
        return -1;
    int32_t addr;
    memcpy(&addr, peer->addrs[i].addr, sizeof addr);
    return addr;
}

char *getFwPeer_fwa1name(FwPeer *peer)
{
    return peer ? peer->fwa1name : nullptr;
}
