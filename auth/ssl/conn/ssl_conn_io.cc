// Reading, writing and shutting down a connection.
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/conn/internal/ssl_conn_states.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "runtime/loop/events.h"

// Shutdown drops unread TLS data in pieces of this size.
static constexpr int kDropChunk = 65536;

static bool wants_retry(int reason)
{
    return reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
}

// Sends the bytes through TLS, or straight to the socket in the plain state. Returns the count
// written, HVXSSL_RETRY_NEGOTIATE when TLS must wait for the socket, 0 when SSL_write returned 0
// for another reason, and -1 otherwise.
int hvxSSL_Write(_hvxSSL *conn, const void *bytes, int size)
{
    if (!conn)
        return HVXSSL_NO_SSL;
    if (hvxssl__state_io(conn) == hvxssl__Io::socket)
        return hvxssl__plain_write(conn, bytes, size);
    int rc = SSL_write(conn->ssl.get(), bytes, size);
    if (rc > 0) {
        SSL_DEBUG("hvxSSL_do_write: write %d bytes", rc);
        return rc;
    }
    int reason = SSL_get_error(conn->ssl.get(), rc);
    if (wants_retry(reason)) {
        hvxSSLherror_func(conn);
        SSL_DEBUG("hvxSSL_do_write: return should retry rc = %d", rc);
        return HVXSSL_RETRY_NEGOTIATE;
    }
    if (rc == 0)
        return 0;
    SSL_DEBUG("hvxSSL_do_write: failed to write: %s", strerror(errno));
    hvxSSLherror_func(conn);
    return -1;
}

// Mirrors hvxSSL_Write's results; in the plain state, recv's result is returned as is.
int hvxSSL_Read(_hvxSSL *conn, void *buffer, int size)
{
    if (!conn)
        return HVXSSL_NO_SSL;
    if (hvxssl__state_io(conn) == hvxssl__Io::socket)
        return static_cast<int>(recv(conn->fd, buffer, static_cast<size_t>(size), 0));
    int rc = SSL_read(conn->ssl.get(), buffer, size);
    if (rc > 0) {
        SSL_DEBUG("hvxSSL_do_read: read %d bytes", rc);
        return rc;
    }
    int reason = SSL_get_error(conn->ssl.get(), rc);
    // Once the peer's close notification has arrived, no more data can come, so a wanted read is
    // not retried and ends the connection instead.
    bool peer_ended = (SSL_get_shutdown(conn->ssl.get()) & SSL_RECEIVED_SHUTDOWN) != 0;
    hvxSSLherror_func(conn);
    if (wants_retry(reason) && !peer_ended) {
        SSL_DEBUG("hvxSSL_do_read: return should retry rc = %d", rc);
        return HVXSSL_RETRY_NEGOTIATE;
    }
    // Every outcome other than a retry marks the peer closed, so a later shutdown skips its own
    // SSL_shutdown.
    hvxssl__set_state(conn, hvxSSL_St_PeerClosed);
    if (rc == 0)
        return 0;
    SSL_DEBUG("hvxSSL_do_Read: failed to read");
    return -1;
}

// Decrypted bytes wait, or bytes read ahead that the replay filter still
// holds: the socket's readiness announces neither.
int hvxSSL_InputPending(_hvxSSL *conn)
{
    if (!conn || !conn->ssl)
        return 0;
    BIO *in = SSL_get_rbio(conn->ssl.get());
    // SSL_pending counts decrypted bytes held inside TLS; BIO_pending on the read channel counts
    // received bytes not yet decrypted.
    return SSL_pending(conn->ssl.get()) > 0 || (conn->fd >= 0 && in && BIO_pending(in) > 0) ? 1 : 0;
}

static void shutdown_timeout(void *opaque);

static void drop_socket_events(_hvxSSL *conn)
{
    T_event_del_out_socket_e(conn->env, conn->fd);
    T_event_del_socket_e(conn->env, conn->fd);
}

// Drives the close from the socket's events: it returns 0 while it waits, and otherwise destroys
// conn. fd -1 marks a call without an own socket, so there is no waiting, whatever SSL_shutdown
// returns.
static int shutdown_handler(int fd, void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    int rc = 1;
    if (conn->state == hvxSSL_St_PeerClosed) {
        SSL_DEBUG("hvxSSL_ShutdownHandler: state is %s", hvxssl__state_name(conn->state));
    } else {
        rc = SSL_shutdown(conn->ssl.get());
        // 1 means both close notifications have been exchanged; any other result is looked up for
        // its reason.
        int reason = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(conn->ssl.get(), rc);
        SSL_DEBUG("hvxSSL_ShutdownHandler: rc=%d (%d) %s", rc, reason,
                  SSL_state_string_long(conn->ssl.get()));
        if (rc != 1 && fd >= 0) {
            // Our close notification went out (or cannot): the peer's is
            // not waited for beyond the next loop turn.
            if (reason != SSL_ERROR_WANT_WRITE) {
                // The writable event is no longer needed. The time-out, moved to 0, destroys conn
                // on the next loop turn unless the peer's notification finishes the close first.
                T_event_del_out_socket_e(conn->env, conn->fd);
                T_event_resched_e(conn->env, 0, shutdown_timeout, conn);
            }
            return 0;
        }
    }
    SSL_DEBUG("hvxSSL_ShutdownHandler: sync shutdown (fd=%d)", fd);
    if (fd >= 0) {
        drop_socket_events(conn);
        // The time-out is cancelled so it cannot fire on a freed conn.
        T_event_desched_e(conn->env, shutdown_timeout, conn);
    }
    int result = 0;
    // An SSL_shutdown error still destroys conn, but the call reports HVXSSL_SHUTDOWN.
    if (rc < 0) {
        SSL_DEBUG("hvxSSL_ShutdownHandler: Error during shutdown");
        hvxSSLherror_func(conn);
        result = HVXSSL_SHUTDOWN;
    }
    hvxSSL_Destroy(conn);
    return result;
}

// Runs on readability while closing. It drains application data the peer still sends, in 64 KiB
// pieces, and continues the close once the peer's notification or an error ends the reads.
static int shutdown_handler_in_sock(int fd, void *opaque)
{
    const char *who = "hvxSSL_ShutdownHandler_in_sock";
    auto *conn = static_cast<_hvxSSL *>(opaque);
    if (!conn) {
        SSL_DEBUG("%s: called with NULL", who);
        return 0;
    }
    SSL_DEBUG("%s: called", who);
    if (conn->state != hvxSSL_St_PeerClosed) {
        unsigned char drop[kDropChunk];
        int rc;
        while ((rc = SSL_read(conn->ssl.get(), drop, sizeof drop)) > 0) {
        }
        bool peer_ended = (SSL_get_shutdown(conn->ssl.get()) & SSL_RECEIVED_SHUTDOWN) != 0;
        // rc is the last SSL_read result, which is not positive; a wanted read before the peer's
        // notification waits for the next readable event.
        if (!peer_ended && wants_retry(SSL_get_error(conn->ssl.get(), rc)))
            return 0;
        hvxSSLherror_func(conn);
        SSL_DEBUG("%s: Received shutdown", who);
        hvxssl__set_state(conn, hvxSSL_St_PeerClosed);
    }
    return shutdown_handler(fd, conn);
}

// Ends a close that took too long, or one moved to 0, by destroying conn.
static void shutdown_timeout(void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    SSL_DEBUG("hvxSSL_ShutdownTimeout: %p", opaque);
    drop_socket_events(conn);
    hvxSSL_Destroy(conn);
}

// A shutdown in a state that takes it, as the state's row says.
static int close_in_state(_hvxSSL *conn, const hvxssl__StateRow &row)
{
    switch (row.extra.close) {
    case hvxssl__Close::start:
        hvxssl__set_state(conn, hvxSSL_St_Closing);
        // With an own socket, the close goes on from the loop's events, bounded by conn->timeout.
        // Otherwise it runs at once with fd -1 and destroys conn before returning.
        if (conn->flags & HVXSSL_FLAG_OWN_SOCKET) {
            // The socket's events start afresh: a handler left on them by
            // a connection that is going would run after it is freed.
            drop_socket_events(conn);
            T_event_set_out_socket_e(conn->env, conn->fd, shutdown_handler, conn);
            T_event_set_socket_e(conn->env, conn->fd, shutdown_handler_in_sock, conn);
            T_event_sched_e(conn->env, conn->timeout, shutdown_timeout, conn);
        } else {
            shutdown_handler(-1, conn);
        }
        break;
    case hvxssl__Close::already:
        SSL_DEBUG("hvxSSL_StartShutdown: fd=%d already closing", conn->fd);
        break;
    case hvxssl__Close::peer_closed:
        SSL_DEBUG("hvxSSL_StartShutdown: fd=%d, peer already closed", conn->fd);
        shutdown_handler(-1, conn);
        break;
    }
    return 0;
}

// Stops negotiation without giving back a bound connection's writable event, then lets the state's
// row decide. close_in_state runs where the state takes a shutdown; in any other state conn is
// destroyed at once.
int hvxSSL_StartShutdown(_hvxSSL *conn)
{
    if (!conn)
        return HVXSSL_NO_SSL;
    hvxssl__stop_negotiation_events(conn, false);
    hvxssl__cancel_start(conn);
    return hvxssl__run_call(
        conn, HVXSSL_CALL_SHUTDOWN, [conn](const hvxssl__StateRow &row) { return close_in_state(conn, row); },
        [conn](const char *state) {
            SSL_DEBUG("hvxSSL_StartShutdown: fd=%d nothing to close in state %s", conn->fd, state);
            hvxSSL_Destroy(conn);
            return 0;
        });
}

int hvxSSL_Close(_hvxSSL *conn)
{
    return hvxSSL_StartShutdown(conn);
}
