// The secure channel's facts about a session's authenticated connection.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/internal/debug_text.h"
#include "session/seam/sic_seam.h"
#include "session/session/nexal_session_record.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/peer/fwpeer.h"

// Walks the addresses of the peer of a session's authenticated connection. It keeps the session
// rather than the peer, so each step looks the peer up again; next counts from 0 up to the naddrs
// taken at creation.
struct NexalPeerAddrIter {
    _NexalSession *session;
    int naddrs;
    int next;
};

// The FwConn of a session that nexal_check_session_sic_valid accepted.
static FwConn *sic_conn(_NexalSession *session)
{
    return session->comm->tcp->conn;
}

// Returns 0 after writing the connection's context id into *ctx_id, or -1 for a null argument, for
// a session the validity check rejects, or when the secure channel gives no id; both the
// null-argument case and the no-id case set NEXAL_ERR_NULL_ARG.
int nexal_session_get_context_id(_NexalSession *session, int *ctx_id)
{
    if (!session || !ctx_id) {
        nexal__debug_line("nexal_session_get_context_id: NULL arg");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // The check must come first, because sic_conn reads session->comm->tcp->conn without testing
    // any of those pointers.
    if (nexal_check_session_sic_valid("nexal_session_get_context_id", session) != 0)
        return -1;
    if (sic_get_fwconn_context_id(sic_conn(session), ctx_id) != 0) {
        nexal__debug_line("nexal_session_get_context_id: failed to get context_id from conn");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    return 0;
}

// Returns a malloc'd iterator for nexal_destroy_peer_addr_iter to free, or null when the session
// fails the check, has no peer, or the peer has no addresses. The count is fixed here, so 3
// addresses give indices 0, 1, 2.
NexalPeerAddrIter *nexal_create_peer_addr_iter(_NexalSession *session)
{
    if (nexal_check_session_sic_valid("nexal_create_peer_addr_iter", session) != 0)
        return nullptr;
    FwPeer *peer = sic_conn(session)->sic_peer;
    if (!peer) {
        nexal__debug_line("nexal_create_peer_addr_iter: peer is NULL");
        return nullptr;
    }
    int naddrs = getFwPeer_naddrs(peer);
    if (naddrs <= 0) {
        nexal__debug_line("nexal_create_peer_addr_iter: peer naddr is zero");
        return nullptr;
    }
    auto *iter = static_cast<NexalPeerAddrIter *>(malloc(sizeof(NexalPeerAddrIter)));
    if (!iter) {
        nexal__debug_line("nexal_create_peer_addr_iter: could not malloc iter");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    *iter = NexalPeerAddrIter{session, naddrs, 0};
    return iter;
}

// Returns get_peer_addr for the current index, then advances it. Once naddrs values have come
// back, this and every later call return -1, so a peer with 2 addresses gives two values and then
// -1.
int nexal_peer_addr_iter_get_next(NexalPeerAddrIter *iter)
{
    if (!iter) {
        nexal__debug_line("nexal_peer_addr_iter_get_next: iterator is NULL");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (iter->next >= iter->naddrs)
        return -1;
    return get_peer_addr(sic_conn(iter->session)->sic_peer, iter->next++);
}

void nexal_destroy_peer_addr_iter(NexalPeerAddrIter *iter)
{
    free(iter);
}

// Returns the peer name that getFwPeer_fwa1name gives, or null when the session fails the check or
// its connection has no peer.
char *nexal_get_peer_auth_name(_NexalSession *session)
{
    if (nexal_check_session_sic_valid("nexal_get_peer_auth_name", session) != 0)
        return nullptr;
    FwPeer *peer = sic_conn(session)->sic_peer;
    if (!peer) {
        nexal__debug_line("nexal_get_peer_auth_name: peer is NULL");
        return nullptr;
    }
    return getFwPeer_fwa1name(peer);
}
