// Calls shared by the sources of connections, and by the sessions and timers
// that drive them.
#pragma once

#include "runtime/conn/fwasync.h"
#include "session/comm/nexal_comm_record.h"

struct SicClientConn;

// An authenticated connect that may still be under way when
// nexal_sic_connect returns: the completion tells the waiting caller through
// status (0 ran, 1 ran and destroyed the connection).
struct NexalAuthPending {
    _NexalComm *comm; // null once the connection is gone
    int32_t *status;  // the caller's, while it waits; null afterwards
    // The secure channel's connect, once nexal_sic_connect returned without
    // its completion having run: destroying the connection gives it up.
    SicClientConn *connect;
};

// Being destroyed, or scheduled for destruction: no longer used for sending
// or for new sessions.
inline bool nexal__comm_closing(const _NexalComm *comm)
{
    return (comm->close_flags & (NEXAL_COMM_DESTROYING | NEXAL_COMM_SCHEDULED)) != 0;
}

// Marks the connection scheduled for destruction and destroys it after
// delay_ms; nexal__comm_cancel_destroy takes that back.
void nexal__schedule_destroy_comm(_NexalComm *comm, int delay_ms);
void nexal__comm_cancel_destroy(_NexalComm *comm);
// nexal_destroy_comm as the value destructor of an entity's table.
void nexal__destroy_comm_entry(void *comm);

// One datagram on the transport, now; 0 or -1.
int nexal_internal_send_datagram(_NexalComm *comm, _NexalDatagram *dg);
// A copy of the datagram at the end of the send queue, within the
// connection's byte limit; beyond it the connection is ended. 0 or -1.
int nexal__comm_push(_NexalComm *comm, const _NexalDatagram *dg);
// A body above 65536 bytes, cut into fragments; 0 or -1.
int nexal__comm_send_fragments(_NexalComm *comm, _NexalDatagram *dg);

// The transport is up: replay the queue and tell the sessions.
void nexal_comm_connected(_NexalComm *comm);
// The transport's output drained: replay the queue, or tell the sessions.
void nexal__comm_drained(_NexalComm *comm);
// Passes a signal to the sessions whose signal handling is enabled.
void nexal_comm_notify(_NexalComm *comm, int signo);

// FwConn glue: attaching a connected FwConn to a TCP or authenticated
// connection, and the connect completions.
int nexal_set_fwasync_conn(_NexalComm *comm, FwConn *conn);
int nexal_fwasync_connected(FwConn *conn, void *opaque, int len);
int nexal_auth_client_connected(FwConn *conn, void *opaque, int len);
// The read handler: every complete datagram of the held bytes.
int nexal_fwasync_conn_handler(FwConn *conn, void *data, int len);
// Bytes the reader asks one read for: a whole datagram of the largest body,
// or the FwConn's buffer limit when that is lower.
uint32_t nexal__comm_read_window(const FwConn *conn);
// Gives up the reader's read modes and held bytes, before the FwConn goes
// back to the secure channel, which reads exactly what it asks for.
void nexal__comm_release_reader(FwConn *conn);
// Hands on at once every whole datagram the connection's reader holds, read
// and not yet handed on, whether reading is suspended or a loop call is
// due; nothing is read. 0, or -1 when the connection has no reader of its
// own or a dispatch of it is running.
int nexal__comm_hand_on_held(_NexalComm *comm);
// Holds the connection's writes when the reader hands back for a due loop
// call with datagrams still held: what the connection queues until the
// release leaves in one write. The dispatch that delivers the rest
// releases the writes when it is done, and a release call scheduled with
// the hold when that dispatch does not come; the connection's end releases
// them first too.
void nexal__comm_hold_writes(_NexalComm *comm);
void nexal__comm_release_writes(_NexalComm *comm);
// The reader runs again while the writes are held (the dispatch they wait
// for, or a read): the release is taken out of the loop's calls, so that it
// is no call the reader hands back for, and the reader releases the writes
// itself when it is done, or holds them again when it hands back.
void nexal__comm_dispatch_came(_NexalComm *comm);

// Connection-level datagrams (types 10 to 15 and 17); the demultiplexer's
// result.
int nexal__comm_level_datagram(_NexalComm *comm, _NexalDatagram *dg);
// One received fragment.
void nexal_got_dg_fragment(_NexalComm *comm, _NexalDatagram *dg);
// Drops a half-received datagram.
void nexal__comm_clear_reassembly(_NexalComm *comm);

// In-process connections: the delivery of the peer's queue, and the link
// made on creation.
void internal_dg_dequeue(void *comm);
int nexal__inproc_link(_NexalComm *comm, _NexalComm *peer_comm);
void nexal__inproc_unlink(_NexalComm *comm);
