// The handler stack, and the large-buffer transfer that runs as a handler
// level of its own: a length-prefixed buffer moved in pieces so that the
// connection buffers never need the whole transfer at once.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

// Keeps a stack of handler levels per connection and runs a large buffer transfer as one level on
// that stack. fwasync_handler_call saves the current handler, end callback and opaque, plus the
// value it is given, into a new level, then installs a fresh handler with cleared state;
// fwasync_handler_return pops that level back. fwasync_send_large_buf and fwasync_get_large_buf
// push a level whose opaque is a FwLargeBuf and whose handler moves up to FWASYNC_LARGE_PIECE
// bytes per call. On the last piece that handler pops itself, so the caller's handler resumes.
int fwasync_handler_call(FwConn *conn, FwConnHandler handler, int value)
{
    if (!conn)
        return -1;
    FwConnLevel *level = static_cast<FwConnLevel *>(calloc(1, sizeof(FwConnLevel)));
    if (!level)
        return -1;
    level->handler = conn->handler;
    level->end_cb = conn->end_cb;
    // The given value, not conn->value, is what the caller's handler sees once this level is
    // popped.
    level->value = value;
    level->opaque_free = conn->opaque_free;
    level->opaque = conn->opaque;
    level->next = conn->stack;
    conn->stack = level;
    // The new level starts with no opaque, so installing its own opaque later leaves the caller's
    // untouched.
    conn->opaque = nullptr;
    conn->opaque_free = nullptr;
    conn->end_cb = nullptr;
    conn->value = 0;
    conn->handler = handler;
    return 1;
}

int fwasync_handler_return(FwConn *conn)
{
    if (!conn || !conn->stack)
        return -1;
    FwConnLevel *level = conn->stack;
    conn->stack = level->next;
    fwasync_set_opaque(conn, level->opaque, level->opaque_free);
    conn->handler = level->handler;
    conn->end_cb = level->end_cb;
    conn->value = level->value;
    // While the connection is ending its teardown walks the levels and
    // releases them, this one too.
    if (conn->ending)
        return 1;
    fwasync_topic("fwasync_handler_return: %d: going to free state (%p)", conn->fd,
                  static_cast<void *>(level));
    free(level);
    return 1;
}

enum : int {
    LARGE_RECEIVING = 1,
    LARGE_SENDING = 2,
};

// buf belongs to the caller and is never freed here; done counts the bytes already sent or
// received out of total.
struct FwLargeBuf {
    char *buf;
    uint32_t total;
    uint32_t done;
};

static int fwasync_large_buf_handler(FwConn *conn, void *data, int len)
{
    FwLargeBuf *st = static_cast<FwLargeBuf *>(conn->opaque);
    if (!st) {
        fwasync_debug("fwasync_large_buf_handler: opq illegal.");
        return -1;
    }
    if (conn->value == LARGE_SENDING) {
        if (data) {
            fwasync_debug("fwasync_large_buf_handler: does not expect input.");
            return -1;
        }
        // Each drain call means the previous piece has left, so done first moves past it. Example
        // with piece P and total 2.5P: the drains see left 1.5P (send P), then 0.5P (pop, send the
        // rest).
        st->done += std::min(FWASYNC_LARGE_PIECE, st->total - st->done);
        uint32_t left = st->total - st->done;
        const char *next = st->buf + st->done;
        if (left > FWASYNC_LARGE_PIECE)
            return fwasync_conn_send(conn, next, int(FWASYNC_LARGE_PIECE)) < 0 ? -1 : 1;
        // The last piece goes out on the caller's level, so that the caller's
        // handler gets the final drain call. Returning releases the state.
        fwasync_handler_return(conn);
        return fwasync_conn_send(conn, next, int(left)) < 0 ? -1 : 1;
    }
    if (conn->value == LARGE_RECEIVING) {
        if (!data) {
            fwasync_debug("fwasync_large_buf_handler: does not expect write acknowledgement.");
            return -1;
        }
        // Input beyond the space left in buf is not copied.
        uint32_t n = std::min(uint32_t(len), st->total - st->done);
        memcpy(st->buf + st->done, data, n);
        st->done += n;
        if (st->done < st->total)
            return fwasync_conn_get(conn, std::min(st->total - st->done, FWASYNC_LARGE_PIECE)) < 0 ? -1 : 1;
        // These are read out of st before the pop, since st is not used after it.
        char *buf = st->buf;
        int total = int(st->total);
        fwasync_handler_return(conn);
        if (!conn->handler)
            return -1;
        // The caller's handler gets the whole buffer in one call, with its own value restored.
        return conn->handler(conn, buf, total);
    }
    return -1;
}

// Pushes the transfer level with its state as the level's opaque.
static FwLargeBuf *fwasync_large_push(FwConn *conn, const char *who, const void *buf, int len, int value)
{
    FwLargeBuf *st = static_cast<FwLargeBuf *>(calloc(1, sizeof(FwLargeBuf)));
    if (!st) {
        fwasync_debug("%s: could not allocate mem.", who);
        return nullptr;
    }
    // st->total is set, but done stays 0 from calloc.
    st->buf = static_cast<char *>(const_cast<void *>(buf));
    st->total = uint32_t(len);
    if (fwasync_handler_call(conn, fwasync_large_buf_handler, value) < 0) {
        fwasync_debug("%s: could not push handler.", who);
        free(st);
        return nullptr;
    }
    fwasync_set_opaque(conn, st, free);
    return st;
}

int fwasync_send_large_buf(FwConn *conn, const void *bytes, int len, int value)
{
    if (!conn)
        return -1;
    if (len <= 0) {
        fwasync_debug("fwasync_send_large_buf: illegal buffer size : %d", len);
        return -1;
    }
    // A buffer of one piece or less goes through fwasync_conn_send_buf, with no level pushed.
    if (uint32_t(len) <= FWASYNC_LARGE_PIECE) {
        conn->value = value;
        return fwasync_conn_send_buf(conn, bytes, len);
    }
    if (!fwasync_large_push(conn, "fwasync_send_large_buf", bytes, len, value))
        return -1;
    // The length goes first, then the first piece; every later piece is sent from the drain calls.
    if (fwasync_conn_send_int(conn, uint32_t(len)) < 0) {
        fwasync_debug("fwasync_send_large_buf: could not send buffer size.");
        fwasync_handler_return(conn);
        return -1;
    }
    if (fwasync_conn_send(conn, bytes, int(FWASYNC_LARGE_PIECE)) < 0) {
        fwasync_debug("fwasync_send_large_buf: could not send buffer.");
        // Takes the four queued length bytes back out before popping, so no half-started transfer
        // stays queued.
        conn->out_len -= 4;
        fwasync_handler_return(conn);
        return -1;
    }
    // Set after the push, so it is the new level's state and not the caller's.
    conn->value = LARGE_SENDING;
    return 0;
}

int fwasync_get_large_buf(FwConn *conn, void *buf, int len, int value)
{
    if (!conn)
        return -1;
    if (len <= 0) {
        fwasync_debug("fwasync_get_large_buf: illegal buffer size : %d", len);
        return -1;
    }
    if (!fwasync_large_push(conn, "fwasync_get_large_buf", buf, len, value))
        return -1;
    conn->value = LARGE_RECEIVING;
    // Only the first piece is requested here; the handler asks for each later piece.
    return fwasync_conn_get(conn, std::min(uint32_t(len), FWASYNC_LARGE_PIECE));
}
