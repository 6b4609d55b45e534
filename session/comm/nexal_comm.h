// Connections: everything between a local entity and one peer. A connection
// frames datagrams on a byte stream (12-byte header, then the body), cuts
// bodies above 65536 bytes into fragments and puts them together again,
// queues what it cannot send at once and is destroyed when no session needs
// it any more. Also the server side: listening on an entity's ports and
// accepting connections.
#pragma once

#include <cstdint>

#include "runtime/net/xaddr.h"

struct _NexalEntity;
struct _NexalSession;
struct _NexalComm;
struct _NexalDatagram;

// Connection types; NEXAL_COMM_ANY lets the peer entity decide.
enum : int32_t {
    NEXAL_COMM_ANY = -1,
    NEXAL_COMM_TCP = 1,    // clear TCP to the peer's port
    NEXAL_COMM_INPROC = 2, // a direct link to an entity of the same environment
    NEXAL_COMM_VOID = 3,   // sends nothing
    NEXAL_COMM_AUTH = 4,   // through the secure channel to the peer's authenticated port
};

// Send priorities: high is never refused for congestion.
enum : int { NEXAL_PRIORITY_NORMAL = 0, NEXAL_PRIORITY_HIGH = 2 };

// Congestion levels of a connection.
enum : int32_t { NEXAL_NOT_CONGESTED = 0, NEXAL_DGS_QUEUED = 1, NEXAL_CONGESTED = 2 };

// Signals passed to the sessions of a connection (entity type event handler).
enum : int { NEXAL_SIG_CONNECTED = 0x20001, NEXAL_SIG_DRAINED = 0x20002, NEXAL_SIG_CONNECT_FAILED = 0x20003 };

// Bodies above this are sent as fragments; a received header announcing more
// closes the connection.
constexpr int NEXAL_MAX_BODY = 65536;
// Body bytes of one fragment.
constexpr int NEXAL_FRAGMENT_SIZE = 65036;
// The largest datagram put together from fragments.
constexpr uint32_t NEXAL_MAX_REASSEMBLED = 16 * 1024 * 1024;

// Finds the connection of the entity under key (unless passive) or makes one
// of the type (NEXAL_COMM_ANY: chosen) to peer. incoming is the accepted
// FwConn of a passive TCP or authenticated connection, or the peer's
// connection of an in-process one. Null on failure.
_NexalComm *nexal_get_comm(_NexalEntity *entity, _NexalEntity *peer, int type, int passive, void *incoming,
                           uint32_t key);
// Sends now, queues or fragments; a null datagram only replays the queue.
// 0, or -1 (nexal_errno 18 when congested at normal priority).
int nexal_comm_send_datagram(_NexalComm *comm, _NexalDatagram *dg, int priority);
// Destroys the connection with every session on it.
void nexal_destroy_comm(_NexalComm *comm);
// The number of its sessions that need the connection.
int nexal_comm_is_needed(_NexalComm *comm);

// The server side of an entity: 0, or -1 when it cannot listen.
int nexal_start_server(_NexalEntity *entity);
int nexal_listen_to_port(_NexalEntity *entity);

// The addresses of a session's connection (TCP and authenticated ones only):
// 0, or -1 for missing arguments. The plain forms succeed only for IPv4.
int nexal_get_local_xaddress(_NexalSession *session, int *comm_type, inx_addr_hvt *addr, uint16_t *port);
int nexal_get_peer_xaddress(_NexalSession *session, int *comm_type, inx_addr_hvt *addr, uint16_t *port);
int nexal_get_local_address(_NexalSession *session, int *comm_type, uint32_t *addr, uint16_t *port);
int nexal_get_peer_address(_NexalSession *session, int *comm_type, uint32_t *addr, uint16_t *port);
// The congestion level of the session's connection, or -1.
int nexal_get_queue_state(_NexalSession *session);
// Whether the session's connection is up (*connected: a TCP connection the
// peer accepted, an authenticated one past the secure channel's handshake,
// 1 or 0) and what the peer has sent on it since (*heard: 0 nothing,
// NEXAL_HEARD_BYTES some bytes that made no whole datagram yet,
// NEXAL_HEARD_DATAGRAM a whole datagram). 0, or -1 for a missing argument
// or a session without a connection.
enum { NEXAL_HEARD_BYTES = 1, NEXAL_HEARD_DATAGRAM = 2 };
int nexal_get_comm_heard(_NexalSession *session, int *connected, int *heard);

// Secure-channel facts of a session on a connected authenticated connection.
struct NexalPeerAddrIter;
int nexal_session_get_context_id(_NexalSession *session, int *ctx_id);
NexalPeerAddrIter *nexal_create_peer_addr_iter(_NexalSession *session);
// The next IPv4 address (network order), or -1 at the end.
int nexal_peer_addr_iter_get_next(NexalPeerAddrIter *iter);
void nexal_destroy_peer_addr_iter(NexalPeerAddrIter *iter);
char *nexal_get_peer_auth_name(_NexalSession *session);
