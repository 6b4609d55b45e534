// Input side of a connection: requests, the read dispatch with its exact,
// partial, keep and line modes, and the buffer growth shared with output.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/conn/fwpipe.h"
#include "runtime/conn/internal/fwasync_int.h"

int fwasync_connbuf_realloc(FwConn *conn, char **buf, uint32_t *size, uint64_t need)
{
    if (*size >= need)
        return 0;
    if (need > conn->maxbuf) {
        fwasync_debug(
            "fwasync_connbuf_realloc: Connection buffer overflow. Cannot allocate %d bytes of memory. "
            "Limit is %d.",
            int(need), int(conn->maxbuf));
        return -1;
    }
    uint64_t grown = need + 1024;
    fwasync_debug("fwasync_connbuf_realloc: reallocating %p from %d to %d", static_cast<void *>(*buf),
                  int(*size), int(grown));
    char *p = static_cast<char *>(realloc(*buf, grown));
    if (!p) {
        fwasync_debug("fwasync_connbuf_realloc: realloc(%p, %d) failed: %s", static_cast<void *>(*buf),
                      int(grown), strerror(errno));
        return -1;
    }
    *buf = p;
    *size = uint32_t(grown);
    return 0;
}

// Ends the connection when the requested input is above its limit; -1 then.
static int fwasync_check_req_len(FwConn *conn, const char *who)
{
    if (conn->req_len <= conn->maxbuf)
        return 0;
    fwasync_debug("%s: requested input buffer length to big (%d)", who, int(conn->req_len));
    fwasync_end_conn(conn);
    return -1;
}

bool fwasync__should_stop(FwConn *conn)
{
    if (fwasync__read_wanted(conn) || fwasync__write_wanted(conn))
        return true;
    if (conn->paused) {
        conn->paused = 0;
        return true;
    }
    return (conn->mode & FWASYNC_ONE_CALL) != 0;
}

bool fwasync__handler_ended(FwConn *conn, int rc, const char *who, int *result)
{
    if (conn->closing) {
        *result = rc == -1 ? -1 : 0;
        return true;
    }
    if (rc == -1) {
        fwasync_debug("%s: %d: handler returned with error", who, conn->fd);
        fwasync_end_conn(conn);
        *result = -1;
        return true;
    }
    if (rc == 0) {
        fwasync_topic("%s: %d: handler closed connection", who, conn->fd);
        fwasync_end_conn(conn);
        *result = 0;
        return true;
    }
    return false;
}

bool fwasync__runaway(FwConn *conn, int round, const char *who)
{
    if (round < FWASYNC_MAX_ROUNDS)
        return false;
    fwasync_error("%s: %d: infinite loop", who, conn->fd);
    fwasync_end_conn(conn);
    return true;
}

int fwasync__finish_dispatch(FwConn *conn, const char *who)
{
    if (fwasync_check_req_len(conn, who) < 0)
        return -1;
    fwasync_set_events(conn);
    return 0;
}

// Reads through the transport when one is installed.
static int fwasync_io_read(FwConn *conn, void *buf, int len)
{
    ConnIO *io = conn->transport;
    if (io && io->funcs && io->funcs->read)
        return io->funcs->read(io->state, buf, len);
    if (conn->fd < 0) {
        // A sub-connection reads what was put into its pipe; a drained pipe
        // that was closed is its end of input.
        int n = conn->subconn_pipe ? fwpipe_read(conn->subconn_pipe, buf, len) : 0;
        if (n > 0)
            return n;
        if (conn->subconn_pipe && fwpipe_len(conn->subconn_pipe) > 0)
            return 0;
        errno = EAGAIN;
        return -1;
    }
    return int(SkRead(conn->fd, buf, size_t(len)));
}

int fwasync_conn_get(FwConn *conn, uint32_t len)
{
    if (!conn) {
        fwasync_debug("fwasync_conn_get: NULL conn");
        return -1;
    }
    fwasync_debug("fwasync_conn_get: get max buffer size (%d) .", int(conn->maxbuf));
    if (len > conn->maxbuf) {
        fwasync_debug("fwasync_conn_get: requested length too big (%d). Closing the connection.", int(len));
        fwasync_end_conn(conn);
        return -1;
    }
    conn->req_len = len;
    conn->read_state = FWASYNC_SIDE_ACTIVE;
    return 0;
}

int fwasync_conn_get_read_buf(FwConn *conn, char **buf, uint32_t *len)
{
    if (!conn || !buf || !len)
        return -1;
    fwasync_topic("fwasync_conn_get_read_buf: %d", conn->fd);
    *buf = conn->inbuf;
    *len = conn->in_len;
    return 0;
}

int fwasync_conn_reset_read_bytes(FwConn *conn, uint32_t n)
{
    if (!conn)
        return -1;
    uint32_t left = n < conn->in_len ? conn->in_len - n : 0;
    fwasync_topic("fwasync_conn_reset_read_bytes: %d: resetting %u bytes buffer len from %u to %u", conn->fd,
                  n, conn->in_len, left);
    if (left > 0)
        memmove(conn->inbuf, conn->inbuf + n, left);
    conn->in_len = left;
    return 0;
}

int fwasync_conn_reset_read(FwConn *conn)
{
    if (!conn)
        return -1;
    fwasync_topic("fwasync_conn_reset_read: %d", conn->fd);
    conn->in_len = 0;
    return 0;
}

void fwasync_conn_suspend_read(FwConn *conn)
{
    if (conn && conn->req_len > 0)
        conn->read_state = FWASYNC_SIDE_SUSPENDED;
}

void fwasync_conn_resume_read(FwConn *conn)
{
    if (conn && fwasync__resume_side(conn, &conn->read_state, "fwasync_conn_resume_read"))
        fwasync__sched_mux_in(conn);
}

int fwasync_conn_deliver_held(FwConn *conn)
{
    if (!conn || conn->closing || !conn->handler) {
        fwasync_debug("fwasync_conn_deliver_held: no connection or handler");
        return -1;
    }
    // Handing the buffer on again from inside its own dispatch would give
    // the handler bytes it is still working through.
    if (conn->dispatch_depth > 0 || !(conn->mode & FWASYNC_KEEP)) {
        fwasync_debug("fwasync_conn_deliver_held: %d: a dispatch runs or the handler does not keep its input",
                      conn->fd);
        return -1;
    }
    if (conn->in_len == 0)
        return 0;
    fwasync_topic("fwasync_conn_deliver_held: %d: handing on %d held bytes", conn->fd, int(conn->in_len));
    int rc = fwasync__call_handler(conn, conn->handler, conn->inbuf, int(conn->in_len));
    int result;
    if (fwasync__handler_ended(conn, rc, "fwasync_conn_deliver_held", &result))
        return -1;
    return fwasync__finish_dispatch(conn, "fwasync_conn_deliver_held");
}

int fwasync_conn_done_read(FwConn *conn)
{
    if (!conn)
        return -1;
    conn->req_len = 0;
    return 0;
}

int fwasync__mux_in_event(int fd, void *conn)
{
    return fwasync_do_mux_in(fd, static_cast<FwConn *>(conn), 0);
}

int fwasync__mux_exp_event(int fd, void *conn)
{
    return fwasync_do_mux_in(fd, static_cast<FwConn *>(conn), 1);
}

// Reads what is missing: 1 bytes came, 0 nothing to read now, -1 the
// connection is ending.
static int fwasync_read_missing(FwConn *conn, uint32_t missing, int oob)
{
    if (oob) {
        int at_mark = 0;
        if (SkIoctl(conn->fd, SIOCATMARK, &at_mark) < 0) {
            fwasync_error("fwasync_read: ioctl(%d, SIOCATMARK: %s", conn->fd, strerror(errno));
            conn->close_reason = FWASYNC_CLOSE_READ;
            fwasync_end_conn(conn);
            return -1;
        }
    }
    if (fwasync_connbuf_realloc(conn, &conn->inbuf, &conn->inbuf_size, uint64_t(conn->in_len) + missing) <
        0) {
        fwasync_end_conn(conn);
        return -1;
    }
    int n = fwasync_io_read(conn, conn->inbuf + conn->in_len, int(missing));
    if (n > 0) {
        fwasync_topic("fwasync_do_mux_in: %d: managed to read %d of %d bytes", conn->fd, n, int(missing));
        conn->in_len += uint32_t(n);
        return 1;
    }
    if (n == -1) {
        if (errno == EINTR || errno == EAGAIN)
            return 0;
        fwasync_debug("fwasync_do_mux_in: %d: read: %s", conn->fd, strerror(errno));
        conn->close_reason = FWASYNC_CLOSE_READ;
    } else if (n == 0) {
        fwasync_topic("fwasync_do_mux_in: %d: peer closed connection", conn->fd);
        conn->close_reason = FWASYNC_CLOSE_PEER;
    } else if (n == FWASYNC_TRANSPORT_RETRY) {
        fwasync_topic("fwasync_do_mux_in:  SSL should retry");
        return 0;
    } else {
        fwasync_debug("fwasync_do_mux_in: %d Unknown error %d", conn->fd, n);
        fwasync_debug("fwasync_do_mux_in: %d: read", conn->fd);
    }
    fwasync_end_conn(conn);
    return -1;
}

static int fwasync_call_input(FwConn *conn, int oob, const char *tag, char *data, int len)
{
    FwConnHandler h = (oob && conn->oob_handler) ? conn->oob_handler : conn->handler;
    if (oob && conn->oob_handler)
        fwasync_debug("fwasync_do_mux_in: %d: call%s: %p with %d", conn->fd, tag, reinterpret_cast<void *>(h),
                      conn->value);
    else
        fwasync_topic("fwasync_do_mux_in: %d: call%s: %p with %d", conn->fd, tag, reinterpret_cast<void *>(h),
                      conn->value);
    if (!h)
        return -1;
    int rc = fwasync__call_handler(conn, h, data, len);
    fwasync_topic("fwasync_do_mux_in: %d: rc=%d, next: %p with %d, req: %dr, %dw", conn->fd, rc,
                  reinterpret_cast<void *>(conn->handler), conn->value, int(conn->req_len),
                  int(conn->out_len));
    return rc;
}

// The first line terminator in the held bytes: its offset and length, or -1.
static int fwasync_find_line(const FwConn *conn, uint32_t *term_len)
{
    const char *p = conn->inbuf;
    for (uint32_t i = 0; i < conn->in_len; i++) {
        if (p[i] == '\0' || p[i] == '\n') {
            *term_len = 1;
            return int(i);
        }
        if (p[i] == '\r' && i + 1 < conn->in_len && p[i + 1] == '\n') {
            *term_len = (conn->mode & FWASYNC_CRLF) ? 2 : 1;
            return int(i);
        }
    }
    return -1;
}

// Delivers the held bytes line by line; the result of the last handler call,
// or 1 when none ran. *partial_done tells that a full buffer went out whole.
static int fwasync_deliver_lines(FwConn *conn, int oob, bool *partial_done)
{
    int rc = 1;
    for (;;) {
        uint32_t term = 0;
        int pos = fwasync_find_line(conn, &term);
        if (pos < 0)
            break;
        conn->inbuf[pos] = '\0';
        if (term == 2)
            conn->inbuf[pos + 1] = '\0';
        rc = fwasync_call_input(conn, oob, " [l]", conn->inbuf, pos);
        if (conn->closing || rc == 0 || rc == -1)
            return rc;
        if (conn->in_len > 0)
            fwasync_conn_reset_read_bytes(conn, uint32_t(pos) + term);
        if (rc != 1 || conn->read_state != FWASYNC_SIDE_ACTIVE || conn->in_len == 0)
            break;
    }
    if (conn->in_len == 0)
        return rc;
    bool full = conn->in_len == conn->req_len || conn->req_len == 0;
    if (!full)
        return rc;
    // The partial line is NUL-terminated after its last byte; the buffer
    // always has room past the requested length, so no input byte is lost.
    if (conn->in_len < conn->inbuf_size)
        conn->inbuf[conn->in_len] = '\0';
    fwasync_debug("fwasync_do_mux_in: %d: linemode: buffer is full, %s.", conn->fd,
                  "calling handler with partial line");
    *partial_done = true;
    rc = fwasync_call_input(conn, oob, " [l]", conn->inbuf, int(conn->in_len));
    conn->in_len = 0;
    return rc;
}

// Whether the dispatch reads the next request at once instead of waiting for
// the loop's next readiness report: only for plain request/response reading,
// and only up to a bounded number of bytes per dispatch, so that one busy
// connection cannot hold the loop for long.
static bool fwasync_read_again(const FwConn *conn, uint32_t burst)
{
    return conn->fd >= 0 && conn->req_len > conn->in_len && conn->read_state == FWASYNC_SIDE_ACTIVE &&
           conn->out_len == 0 && !conn->paused && !(conn->mode & FWASYNC_ONE_CALL) &&
           burst < FWASYNC_READ_BURST;
}

// A read that found nothing ends the dispatch. The first read of a dispatch
// that the loop's read event started leaves the events as they are: they
// already watch for what the connection asks. A read that followed a handler
// call (reread) must bring them in line, since the handler may have asked
// for input while the read events were suspended (after a pause and a
// resumption); so must a scheduled dispatch that was sent to read input the
// transport announced while the read events were suspended. A paused
// connection keeps its events off until it is resumed.
static void fwasync_read_found_nothing(FwConn *conn, bool reread)
{
    if ((reread || conn->read_suspended) && !conn->paused)
        fwasync_set_events(conn);
}

int fwasync_do_mux_in(int fd, FwConn *conn, int oob)
{
    (void)fd;
    // Bytes that left at once may have been answered before their drained
    // call ran: that call comes first, and the input only if the handler
    // still asks for it afterwards (the write dispatch has brought the
    // events in line).
    if (fwasync__run_due_drained(conn) && (conn->closing || !fwasync__read_wanted(conn)))
        return 0;
    bool reread = false;
    for (uint32_t burst = 0;;) {
        if (conn->closing)
            return 0;
        uint32_t missing = conn->req_len > conn->in_len ? conn->req_len - conn->in_len : 0;
        fwasync_topic("fwasync_do_mux_in: %d: got %d of %d bytes == %d bytes required", conn->fd,
                      int(conn->in_len), int(conn->req_len), int(missing));
        if (conn->read_state == FWASYNC_SIDE_RESUMED) {
            conn->read_state = FWASYNC_SIDE_ACTIVE;
        } else if (missing > 0) {
            // Nothing is read when nothing is missing: a read of zero bytes
            // would return 0 and be taken for the peer's end of input.
            uint32_t before = conn->in_len;
            int got = fwasync_read_missing(conn, missing, oob);
            if (got < 0)
                return 0;
            if (got == 0) {
                fwasync_read_found_nothing(conn, reread);
                return 0;
            }
            burst += conn->in_len - before;
        }

        bool complete = conn->in_len >= conn->req_len;
        if (!complete && !(conn->mode & FWASYNC_PARTIAL))
            return fwasync__finish_dispatch(conn, "fwasync_do_mux_in");
        if (complete && !(conn->mode & FWASYNC_KEEP))
            conn->req_len = 0;

        for (int round = 1;; round++) {
            int rc;
            bool partial_done = false;
            if (conn->mode & FWASYNC_LINE_MODE)
                rc = fwasync_deliver_lines(conn, oob, &partial_done);
            else
                rc = fwasync_call_input(conn, oob, "", conn->inbuf, int(conn->in_len));
            int result;
            if (fwasync__handler_ended(conn, rc, "fwasync_do_mux_in", &result))
                return result;
            // In line mode the line dispatch has already taken out what it
            // delivered; what is left is the start of a line still to come.
            if (complete && !partial_done && !(conn->mode & (FWASYNC_KEEP | FWASYNC_LINE_MODE)))
                conn->in_len = 0;
            if (fwasync_read_again(conn, burst)) {
                reread = true;
                break;
            }
            if (fwasync__should_stop(conn))
                return fwasync__finish_dispatch(conn, "fwasync_do_mux_in");
            if (fwasync__runaway(conn, round, "fwasync_do_mux_in"))
                return -1;
        }
        if (fwasync_check_req_len(conn, "fwasync_do_mux_in") < 0)
            return -1;
    }
}
