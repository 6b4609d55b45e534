// The record of a connection, for the code of the session layer and the
// layers built on it (the secure channel reads its transport, state, type and
// SIC error). Made by nexal_get_comm, released by nexal_destroy_comm.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "session/codec/dg.h"
#include "session/comm/dg_stack.h"
#include "session/comm/nexal_comm.h"

struct hv_hash;
struct NexalBuf;
struct NexalAuthPending;

// State bits.
enum : uint8_t { NEXAL_COMM_PASSIVE = 1, NEXAL_COMM_CONNECTED = 2 };
// Close bits.
enum : uint8_t { NEXAL_COMM_DESTROYING = 1, NEXAL_COMM_SCHEDULED = 2 };

// Called when the connection is destroyed (the ping of an entity uses it).
typedef void (*NexalCommCloseHook)(_NexalComm *comm, void *arg);

// Transport of a TCP or authenticated connection.
struct NexalTcpConn {
    FwConn *conn;      // attached once connected; while connecting, the pending connect
    _NexalDatagram dg; // the datagram being received
    // Reader state: 0 frames whole datagrams in the held bytes; 1 has taken
    // out the header of a datagram longer than the buffer and reads its body.
    int32_t in_body;
    int32_t buf_size;
    int32_t no_nagle;
    int32_t auth_type;         // authenticated only: normalised authentication type
    NexalAuthPending *pending; // authenticated only: the connect still under way
    int32_t *connect_status;   // the caller of a clear connect still waiting, or null
    // The reader handed back for a due loop call: sends wait for the
    // release (see nexal__comm_hold_writes).
    int32_t writes_held;
    // Set for one call of the reader that hands on everything held at once
    // (nexal__comm_hand_on_held); the reader clears it as it starts.
    int32_t hand_on_all;
};

// Transport of an in-process connection.
struct NexalInprocConn {
    _NexalComm *peer;
    dg_stack queue; // received, not yet delivered
};

// A datagram being put together from fragments.
struct NexalReassembly {
    uint16_t type; // of the whole datagram
    uint32_t id;
    int32_t index; // of the last fragment received
    int32_t count;
    uint32_t total;
    uint32_t session_id;
    char *buf;
    NexalBuf *nbuf;
};

struct _NexalComm {
    _NexalEntity *entity;
    _NexalEntity *peer; // null for accepted connections
    uint32_t id;
    uint32_t key; // under which the entity's connection table holds it
    uint8_t state;
    int32_t type;
    NexalTcpConn *tcp;        // types 1 and 4
    NexalInprocConn *inproc;  // type 2
    dg_stack queue;           // datagrams waiting to be sent
    hv_hash *sessions;        // session id -> _NexalSession
    int32_t suspend_read_ref; // sessions holding reading suspended
    NexalCommCloseHook close_hook;
    void *close_arg;
    int32_t keep_alive_interval; // ms, 0 none
    uint32_t keep_alive_owner;   // id of the session whose interval it is
    uint8_t close_flags;
    int32_t sic_errno;
    char *sic_errmsg; // owned
    // The step that failed and why, "<handler> at <state>: <reason>";
    // owned, or null.
    char *sic_errstep;
    int32_t congestion;
    // What the peer sent for the session layer (on an authenticated
    // connection, past the handshake): 0 nothing, NEXAL_HEARD_BYTES a byte
    // of its datagrams, NEXAL_HEARD_DATAGRAM a whole datagram.
    uint8_t heard;
    uint32_t frag_counter; // id of the last fragmented datagram sent
    NexalReassembly rec;
};
