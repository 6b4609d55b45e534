// Output side of a connection: queuing (plain, 32-bit and length-prefixed)
// and the write dispatch that writes the queue and tells the handler when it
// has drained.
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

// Writes through the transport when one is installed.
static int fwasync_io_write(FwConn *conn, const void *buf, int len)
{
    ConnIO *io = conn->transport;
    if (io && io->funcs && io->funcs->write)
        return io->funcs->write(io->state, buf, len);
    return int(SkWrite(conn->fd, buf, size_t(len)));
}

// Makes room for len more queued bytes; a closing connection or an output
// buffer that cannot grow that far gives -1 with the caller's debug line.
static int fwasync_out_room(FwConn *conn, int len, const char *who, const char *grow_failed)
{
    if (conn->closing) {
        fwasync_debug("%s: connection closing", who);
        return -1;
    }
    if (fwasync_connbuf_realloc(conn, &conn->outbuf, &conn->outbuf_size,
                                uint64_t(conn->out_len) + uint32_t(len)) < 0) {
        fwasync_debug("%s: %s", who, grow_failed);
        return -1;
    }
    return 0;
}

int fwasync_conn_pre_send_check(FwConn *conn, int len)
{
    if (!conn || len < 0)
        return -1;
    return fwasync_out_room(conn, len, "fwasync_conn_pre_send_check",
                            "Internal error. Failed to enlarge connection buffer");
}

int fwasync_conn_send(FwConn *conn, const void *bytes, int len)
{
    if (!conn)
        return -1;
    if (len < 0) {
        fwasync_debug("fwasync_conn_send: got negative buflen %d", len);
        return -1;
    }
    if (fwasync_out_room(conn, len, "fwasync_conn_send", "fwasync_connbuf_realloc() failed") < 0)
        return -1;
    char *dst = conn->outbuf + conn->out_len;
    if (len > 0)
        memcpy(dst, bytes, size_t(len));
    ConnIO *io = conn->transport;
    if (io && io->funcs && io->funcs->process_outbuf)
        io->funcs->process_outbuf(io->state, dst, len);
    conn->out_len += uint32_t(len);
    conn->write_state = FWASYNC_SIDE_ACTIVE;
    return 0;
}

int fwasync_conn_send_int(FwConn *conn, uint32_t value)
{
    uint32_t be = htonl(value);
    return fwasync_conn_send(conn, &be, 4);
}

int fwasync_conn_send_buf(FwConn *conn, const void *bytes, int len)
{
    if (len < 0)
        return fwasync_conn_send(conn, bytes, len);
    if (fwasync_conn_send_int(conn, uint32_t(len)) < 0)
        return -1;
    if (fwasync_conn_send(conn, bytes, len) < 0) {
        conn->out_len -= 4;
        return -1;
    }
    return 0;
}

int fwasync_conn_send_str(FwConn *conn, const char *text)
{
    if (!text)
        return -1;
    return fwasync_conn_send_buf(conn, text, int(strlen(text) + 1));
}

void fwasync_conn_suspend_write(FwConn *conn)
{
    if (conn && conn->out_len > 0)
        conn->write_state = FWASYNC_SIDE_SUSPENDED;
}

void fwasync_conn_resume_write(FwConn *conn)
{
    if (conn && fwasync__resume_side(conn, &conn->write_state, "fwasync_conn_resume_write"))
        fwasync__sched_mux_out(conn);
}

// Writes the rest of an ending connection's queue as far as the socket
// takes it now.
static void fwasync_write_before_close(FwConn *conn)
{
    while (conn->fd >= 0 && conn->out_written < conn->out_len) {
        int len = int(std::min(conn->out_len - conn->out_written, FWASYNC_WRITE_CHUNK));
        int n = fwasync_io_write(conn, conn->outbuf + conn->out_written, len);
        if (n <= 0) {
            fwasync_debug("fwasync_release_writes: %d: %d held bytes not written before the close", conn->fd,
                          int(conn->out_len - conn->out_written));
            return;
        }
        conn->out_written += uint32_t(n);
    }
}

void fwasync_release_writes(FwConn *conn)
{
    if (!conn || conn->write_state != FWASYNC_SIDE_SUSPENDED)
        return;
    // As a send would: the queue is active again.
    conn->write_state = FWASYNC_SIDE_ACTIVE;
    if (conn->closing)
        fwasync_write_before_close(conn);
    else
        fwasync_set_events(conn);
}

int fwasync_conn_done_write(FwConn *conn)
{
    if (!conn)
        return -1;
    conn->out_len = 0;
    conn->out_written = 0;
    conn->out_failed = false;
    return 0;
}

void fwasync_flush(FwConn *conn)
{
    if (conn)
        fwasync_do_mux_out(conn->fd, conn, 1);
}

int fwasync_mux_out(int fd, void *conn)
{
    return fwasync_do_mux_out(fd, static_cast<FwConn *>(conn), 0);
}

// Writes one piece of the queue. 1 when the dispatch goes on, else the
// dispatch's result.
static int fwasync_write_piece(FwConn *conn, int flush, int *result)
{
    uint32_t to_send = conn->out_len - conn->out_written;
    int n;
    if (conn->out_failed) {
        conn->out_failed = false;
        n = conn->out_failed_rc;
        errno = conn->out_failed_errno;
    } else {
        int len = int(std::min(to_send, FWASYNC_WRITE_CHUNK));
        n = fwasync_io_write(conn, conn->outbuf + conn->out_written, len);
    }
    if (n > 0) {
        fwasync_topic("fwasync_do_mux_out: %d: managed to send %d of %d bytes", conn->fd, n, int(to_send));
        conn->out_written += uint32_t(n);
        return 1;
    }
    if (n == 0 && !flush) {
        fwasync_topic("fwasync_do_mux_out: %d: peer closed connection", conn->fd);
        conn->close_reason = FWASYNC_CLOSE_PEER;
        fwasync_end_conn(conn);
        *result = 0;
        return 0;
    }
    if (n == 0)
        fwasync_topic("fwasync_do_mux_out: in flush and couldn't write");
    if (n == 0 || n == -1) {
        if (n == -1 && (errno == EINTR || errno == EAGAIN)) {
            *result = 0;
            return 0;
        }
        fwasync_debug("fwasync_do_mux_out: %d: write: %s", conn->fd, strerror(errno));
        conn->close_reason = FWASYNC_CLOSE_WRITE;
        fwasync_end_conn(conn);
        *result = -1;
        return 0;
    }
    if (n == FWASYNC_TRANSPORT_RETRY) {
        fwasync_topic("fwasync_do_mux_out: %d: SSL retry", conn->fd);
        *result = 0;
        return 0;
    }
    fwasync_debug("fwasync_do_mux_out: %d: Unknown error %d", conn->fd, n);
    fwasync_end_conn(conn);
    *result = -1;
    return 0;
}

bool fwasync__write_at_once(FwConn *conn)
{
    // Everything is out already, or a failed write waits: only the
    // dispatch's own steps remain.
    if (conn->out_failed || conn->out_written == conn->out_len)
        return true;
    // Only a fresh queue while nothing waits for the socket: once a write
    // fell short the writable event paces the rest. A connect still owns
    // the writable event, and a paused, detached or resumed side keeps its
    // own order.
    if (!conn->write_suspended || conn->out_written > 0 || conn->write_scheduled || conn->connecting ||
        conn->paused || conn->detached || conn->write_state != FWASYNC_SIDE_ACTIVE)
        return false;
    int len = int(std::min(conn->out_len, FWASYNC_WRITE_CHUNK));
    int n = fwasync_io_write(conn, conn->outbuf, len);
    if (n > 0) {
        fwasync_topic("fwasync_set_events: %d: wrote %d of %d bytes at once", conn->fd, n,
                      int(conn->out_len));
        conn->out_written = uint32_t(n);
        return conn->out_written == conn->out_len;
    }
    if ((n == -1 && (errno == EINTR || errno == EAGAIN)) || n == FWASYNC_TRANSPORT_RETRY)
        return false;
    // The owner may be in the middle of a handler: the failure is reported
    // by the write dispatch, from the loop, as if that dispatch had written.
    conn->out_failed = true;
    conn->out_failed_rc = n;
    conn->out_failed_errno = errno;
    return true;
}

int fwasync__call_handler(FwConn *conn, FwConnHandler handler, void *data, int len)
{
    conn->dispatch_depth++;
    int rc = handler(conn, data, len);
    if (--conn->dispatch_depth > 0 || !conn->write_deferred)
        return rc;
    conn->write_deferred = false;
    if (conn->closing || rc == 0 || rc == -1)
        (void)fwasync__write_at_once(conn);
    return rc;
}

int fwasync_do_mux_out(int fd, FwConn *conn, int flush)
{
    (void)fd;
    if (conn->closing)
        return 0;
    fwasync_topic("fwasync_do_mux_out: %d: sent %d of %d bytes == %d bytes to send", conn->fd,
                  int(conn->out_written), int(conn->out_len), int(conn->out_len - conn->out_written));
    if (conn->write_state == FWASYNC_SIDE_RESUMED) {
        conn->write_state = FWASYNC_SIDE_ACTIVE;
    } else if (conn->out_written < conn->out_len) {
        int result = 0;
        if (!fwasync_write_piece(conn, flush, &result))
            return result;
    }
    if (conn->out_written < conn->out_len)
        return fwasync__finish_dispatch(conn, "fwasync_do_mux_out");

    conn->out_len = 0;
    conn->out_written = 0;
    for (int round = 1;; round++) {
        if (!conn->handler)
            break;
        fwasync_topic("fwasync_do_mux_out: %d: call: %p with %d", conn->fd,
                      reinterpret_cast<void *>(conn->handler), conn->value);
        int rc = fwasync__call_handler(conn, conn->handler, nullptr, 0);
        fwasync_topic("fwasync_do_mux_out: %d: rc=%d, next: %p with %d, req: %dr, %dw", conn->fd, rc,
                      reinterpret_cast<void *>(conn->handler), conn->value, int(conn->req_len),
                      int(conn->out_len));
        int result;
        if (fwasync__handler_ended(conn, rc, "fwasync_do_mux_out", &result))
            return result;
        if (fwasync__should_stop(conn))
            break;
        if (fwasync__runaway(conn, round, "fwasync_do_mux_out"))
            return -1;
    }
    return fwasync__finish_dispatch(conn, "fwasync_do_mux_out");
}
