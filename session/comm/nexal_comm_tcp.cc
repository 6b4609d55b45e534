// A TCP or authenticated connection's FwConn: attaching it when it is
// connected, the connect completions, the idle test at its inactivity
// time-out and the hook that runs when it is torn down.
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"
#include "sic/conn/sic_conn_status.h"

// Inactivity time-out of an attached FwConn.
static const int idle_timeout_ms = 100000;

// Writes of a clear connection go through send() with MSG_NOSIGNAL: a peer
// that reset the connection must end the connection, not the process.
static int write_nosignal(void *state, const void *buf, int len)
{
    return static_cast<int>(
        send(static_cast<FwConn *>(state)->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL));
}

static IOFuncs nosignal_transport = {nullptr, write_nosignal, nullptr, nullptr, nullptr};

// At the inactivity time-out a connection that still holds sessions stays.
static int idle_test(FwConn *conn, void *, int)
{
    auto *comm = static_cast<_NexalComm *>(conn->opaque);
    int sessions = comm ? hash_nelements(comm->sessions) : 0;
    if (sessions > 0) {
        TD_DEBUG_LINE(0, "resched timeout to conn_id=%d, conn=%p, comm=%p, due to %d active sessions",
                      comm->id, static_cast<void *>(conn), static_cast<void *>(comm), sessions);
        return 1;
    }
    TD_DEBUG_LINE(0, "Timeout to conn_id=%d, conn=%p, comm=%p", comm ? comm->id : 0,
                  static_cast<void *>(conn), static_cast<void *>(comm));
    return 0;
}

// The FwConn is being torn down: the connection goes with it.
static void conn_ended(FwConn *conn)
{
    auto *comm = static_cast<_NexalComm *>(conn->opaque);
    TD_DEBUG_LINE(0, "destroynig conn=%p with comm=%p", static_cast<void *>(conn), static_cast<void *>(comm));
    if (comm) {
        if (comm->tcp)
            comm->tcp->conn = nullptr;
        nexal_destroy_comm(comm);
    }
    conn->opaque = nullptr;
    TD_DEBUG_LINE(0, "kill conn %d.", conn->fd);
}

int nexal_set_fwasync_conn(_NexalComm *comm, FwConn *conn)
{
    TD_DEBUG_LINE(0, "Attaching conn %p to comm %p", static_cast<void *>(conn), static_cast<void *>(comm));
    NexalTcpConn *tcp = comm->tcp;
    tcp->conn = conn;
    if (fwasync_conn_set_maxbuf(conn, static_cast<uint32_t>(tcp->buf_size)) != 0)
        TD_DEBUG_LINE(0, "nexal_set_fwasync_conn: failed to set max buffer size");
    if (tcp->no_nagle && SkSetTCP_NODELAY(conn->fd, 1) < 0)
        error(0, -1, "nexal_set_fwasync_conn: failed to set TCP_NODELAY on %d", conn->fd);
    if (comm->type == NEXAL_COMM_TCP &&
        fwasync_set_transport(conn, &nosignal_transport, conn, nullptr) != 0) {
        TD_DEBUG_LINE(0, "nexal_set_fwasync_conn: failed to set the transport");
        nexal_destroy_comm(comm);
        return -1;
    }
    fwasync_set_opaque(conn, comm, nullptr);
    conn->handler = nexal_fwasync_conn_handler;
    conn->end_cb = conn_ended;
    // One call per readiness report, with whatever one read gave, the held
    // bytes kept between calls: the reader frames the datagrams itself.
    fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL | FWASYNC_PARTIAL | FWASYNC_KEEP);
    conn->timeout_handler = idle_test;
    fwasync_set_timeout(conn, idle_timeout_ms);
    tcp->in_body = 0;
    // Bytes held now were the handshake's, delivered by the call that hands
    // the connection over; without the keep mode they would go after it.
    fwasync_conn_reset_read(conn);
    fwasync_conn_get(conn, nexal__comm_read_window(conn));
    fwasync_set_events(conn);
    return 0;
}

int nexal_fwasync_connected(FwConn *conn, void *opaque, int)
{
    auto *comm = static_cast<_NexalComm *>(opaque);
    int32_t *waiting = comm->tcp->connect_status;
    if (conn) {
        if (nexal_set_fwasync_conn(comm, conn) != 0)
            return -1;
        TD_DEBUG_LINE(0, "comm succeeded. fwconn=%p", static_cast<void *>(conn));
        if (waiting)
            *waiting = 0;
        nexal_comm_connected(comm);
        return 1;
    }
    TD_DEBUG_LINE(0, "comm failed to connect %p", static_cast<void *>(comm));
    nexal_set_errno(NEXAL_ERR_NOT_CONNECTED);
    nexal_comm_notify(comm, NEXAL_SIG_CONNECT_FAILED);
    comm->tcp->conn = nullptr;
    if (waiting)
        *waiting = 1;
    nexal_destroy_comm(comm);
    return -1;
}

int nexal_auth_client_connected(FwConn *conn, void *opaque, int)
{
    auto *pending = static_cast<NexalAuthPending *>(opaque);
    _NexalComm *comm = pending->comm;
    int32_t *waiting = pending->status;
    int err = conn ? sic_errno(conn) : 0;
    if (conn && err) {
        const char *text = sic_errmsg(conn);
        TD_DEBUG_LINE(0, "nexal_auth_client_connected: connect failed (%d)", err);
        TD_DEBUG_LINE(0, "nexal_auth_client_connected: %s", text ? text : "");
        if (comm) {
            comm->sic_errno = err;
            free(comm->sic_errmsg);
            comm->sic_errmsg = text ? strdup(text) : nullptr;
            const char *step = sic_errstep(conn);
            free(comm->sic_errstep);
            comm->sic_errstep = step ? strdup(step) : nullptr;
        }
    }
    FwConn *good = err ? nullptr : conn;
    if (!good)
        TD_DEBUG_LINE(0, "nexal_auth_client_connected: connection to server failed.");
    if (waiting)
        *waiting = 0;
    TD_DEBUG_LINE(0, "nexal_auth_client_connected:conn=%p opaque=%p err=%d comm=%p",
                  static_cast<void *>(conn), opaque, err, static_cast<void *>(comm));
    if (comm)
        comm->tcp->pending = nullptr;
    free(pending);
    if (!comm) {
        if (conn)
            nexal_return_handler_to_sic(conn);
        return 1;
    }
    comm->tcp->connect_status = waiting;
    int rc = nexal_fwasync_connected(good, comm, 0);
    // A connection that failed took its comm with it.
    if (rc < 0) {
        if (waiting)
            *waiting = 1;
    } else if (comm->tcp) {
        comm->tcp->connect_status = nullptr;
    }
    return rc;
}
