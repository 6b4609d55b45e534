// Negotiation: one step of the handshake, driven by socket events, by a
// blocking loop or by the caller's buffers, and the end of a negotiation.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/conn/internal/ssl_conn_states.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"

// What a buffered call takes from TLS at most.
static constexpr int kBufferedChunk = 65536;

// Longest peer DH value shown in the debug line of a completed handshake.
static constexpr int kPeerDhShown = 256;

static void init_timeout(void *opaque);

// The TLS library's own view of how far the handshake went.
static const char *library_state(const _hvxSSL *conn)
{
    return conn->ssl ? SSL_state_string_long(conn->ssl.get()) : "no SSL";
}

static void log_connected(const _hvxSSL *conn)
{
    const SSL_CIPHER *cipher = SSL_get_current_cipher(conn->ssl.get());
    SSL_DEBUG("hvxSSL_NegotiateStep:  conncected, used %s ,%s (%d)", SSL_get_version(conn->ssl.get()),
              cipher ? SSL_CIPHER_get_name(cipher) : "", hvxSSL_GetCryptType(conn));
    int len = hvxSSL_GetPeerDH(conn, nullptr);
    if (len < 1 || len > kPeerDhShown)
        return;
    unsigned char value[kPeerDhShown];
    char hex[2 * kPeerDhShown + 1];
    hvxSSL_GetPeerDH(conn, value);
    for (int i = 0; i < len; ++i)
        snprintf(hex + 2 * i, 3, "%02x", value[i]);
    SSL_DEBUG("Peer DH is:%s", hex);
}

// The handshake call of the connection's state, and what its result makes
// of the connection.
static int handshake_step(_hvxSSL *conn, hvxssl__Handshake handshake)
{
    hvxssl__hold_writes(conn);
    int rc = handshake(conn->ssl.get());
    // The step's records leave in one write; the flight that ends a
    // client's handshake leaves with the application's first write.
    conn->step_wants_write = !hvxssl__release_writes(conn, rc == 1 && conn->client && conn->async);
    if (rc == 1) {
        hvxssl__set_state(conn, hvxSSL_St_Connected);
        log_connected(conn);
        return 0;
    }
    // The reason must be read before the error queue is emptied.
    int reason = SSL_get_error(conn->ssl.get(), rc);
    hvxSSLherror_func(conn);
    SSL_DEBUG("hvxSSL_NegotiateStep: Current step failed. Error is: %u",
              static_cast<unsigned>(conn->ssl_err));
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        conn->step_wants_write |= reason == SSL_ERROR_WANT_WRITE;
        SSL_DEBUG("hvxSSL_NegotiateStep: should retry.");
        return HVXSSL_SYNC_WOULD_BLOCK;
    }
    return -1;
}

int hvxssl__negotiate_step(_hvxSSL *conn)
{
    if (!conn->params)
        return HVXSSL_NO_PARAMS;
    SSL_DEBUG("hvxSSL_NegotiateStep: current state = %s", library_state(conn));
    // The params' static pair, if any, is the DH key this step may use.
    hvxssl__longterm_dh_scope longterm(hvxSSLparams_GetDh(conn->params.get()));
    return hvxssl__run_call(
        conn, HVXSSL_CALL_NEGOTIATE,
        [conn](const hvxssl__StateRow &row) { return handshake_step(conn, row.step); },
        [conn](const char *state) {
            SSL_DEBUG("hvxSSL_NegotiateStep: wrong state for fd=%d - %s", conn->fd, state);
            return -1;
        });
}

int hvxssl__step_wants_write(const _hvxSSL *conn)
{
    return conn->step_wants_write;
}

int hvxssl__map_step_failure(int step)
{
    if (step == HVXSSL_INTERNAL)
        return HVXSSL_NO_INPUT;
    if (step == -1)
        return HVXSSL_SSL_LIB;
    return HVXSSL_INTERNAL;
}

// A bound connection paused its own events for the negotiation; its
// writable event had to give way to ours and is put back, suspended as the
// pause left it, so that resuming the connection finds it.
static void give_back_writable(_hvxSSL *conn)
{
    if (conn->callback != hvxSSL_fwasync_connected || !conn->opaque)
        return;
    T_event_set_out_socket_e(conn->env, conn->fd, fwasync_mux_out, conn->opaque);
    T_event_suspend_out_socket_e(conn->env, conn->fd);
}

// Waits for writability besides readability while the step wants to
// write: a handshake flight larger than the socket's buffer would
// otherwise stall until the time-out, since the peer has nothing to send
// before it has the whole flight.
static void wait_for_socket(_hvxSSL *conn)
{
    bool want_write = hvxssl__step_wants_write(conn);
    if (want_write && !conn->waits_writable) {
        // The event starts afresh so that only our handler runs on it.
        T_event_del_out_socket_e(conn->env, conn->fd);
        T_event_set_out_socket_e(conn->env, conn->fd, hvxSSL_AsyncNegotiateHandler, conn);
        conn->waits_writable = 1;
    } else if (!want_write && conn->waits_writable) {
        T_event_del_out_socket_e(conn->env, conn->fd);
        conn->waits_writable = 0;
        give_back_writable(conn);
    }
}

void hvxssl__stop_negotiation_events(_hvxSSL *conn, bool give_back)
{
    T_event_desched_e(conn->env, init_timeout, conn);
    if (conn->fd < 0)
        return;
    if (conn->waits_readable) {
        T_event_del_socket_e(conn->env, conn->fd);
        conn->waits_readable = 0;
    }
    if (conn->waits_writable) {
        T_event_del_out_socket_e(conn->env, conn->fd);
        conn->waits_writable = 0;
        if (give_back)
            give_back_writable(conn);
    }
}

int hvxssl__negotiation_failed(_hvxSSL *conn, int result)
{
    hvxssl__stop_negotiation_events(conn, true);
    if (conn->callback)
        conn->callback(conn, conn->opaque, result);
    return result;
}

void hvxssl__connected(_hvxSSL *conn)
{
    const char *version = SSL_get_version(conn->ssl.get());
    if ((!version || strcmp(version, "SSLv2") == 0) && (conn->params->prefs & HVXSSL_PREF_NO_CACHE)) {
        SSL_DEBUG("hvxSSL_connected: connection is SSLv2 although this is not allowed");
        hvxSSL_Close(conn);
        return;
    }
    SSL_DEBUG("hvxSSL_connected: peer%s authenticated", hvxSSL_IsPeerAuthenticated(conn) ? "" : " not");
    SSL_DEBUG("hvxSSL_connected: current state: %s", library_state(conn));
    if (conn->callback)
        conn->callback(conn, conn->opaque, HVXSSL_OK);
}

static bool wants_revocation(const _hvxSSL *conn)
{
    int auth = hvxSSLparams_GetAuthFlags(conn->params.get());
    return (hvxSSL_GetPeerCertChain(conn->session.get()) || (auth & HVXSSL_AUTH_REQUIRE_CERT)) &&
           !(conn->flags & HVXSSL_FLAG_NO_CRL) && !hvxSSL_IsADH(conn) &&
           (auth & (HVXSSL_AUTH_CRL | HVXSSL_AUTH_CRL_LENIENT));
}

int hvxSSL_AsyncNegotiateHandler(int, void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    if (!conn)
        return HVXSSL_NO_SSL;
    T_event_desched_e(conn->env, init_timeout, conn);
    int step = hvxssl__negotiate_step(conn);
    if (step == HVXSSL_NO_PARAMS)
        return step;
    if (step == 0) {
        hvxssl__stop_negotiation_events(conn, true);
        int taken = conn->client ? hvxSSLsession_Verify(conn->session.get(), SSL_get_session(conn->ssl.get()))
                                 : hvxSSL_server_complete_session(conn);
        if (taken != 0)
            return hvxssl__negotiation_failed(conn, HVXSSL_SESSION_MISMATCH);
        if (wants_revocation(conn))
            hvxSSL_checkCrl(conn);
        else
            hvxssl__connected(conn);
        return 0;
    }
    if (step == HVXSSL_SYNC_WOULD_BLOCK) {
        wait_for_socket(conn);
        T_event_sched_e(conn->env, conn->timeout, init_timeout, conn);
        return 0;
    }
    return hvxssl__negotiation_failed(conn, hvxssl__map_step_failure(step));
}

static void init_timeout(void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    SSL_DEBUG("hvxSSL_InitTimeout: %p", opaque);
    if (conn->params)
        hvxssl__stop_negotiation_events(conn, true);
    if (conn->callback)
        conn->callback(nullptr, conn->opaque, HVXSSL_TIMEOUT);
}

// Steps on a blocking socket until the handshake ended.
static int negotiate_blocking(_hvxSSL *conn)
{
    int step;
    while ((step = hvxssl__negotiate_step(conn)) == HVXSSL_SYNC_WOULD_BLOCK) {
    }
    if (step == 0)
        return 0;
    hvxSSL_Close(conn);
    return hvxssl__map_step_failure(step);
}

// The shared path of the connect and accept calls.
static int open_conn(_hvxSSLparams *params, hvxSSLsession *session, fwd_env *env, int fd, int async,
                     int client, hvxSSL_conn_cb callback, void *opaque, _hvxSSL **out,
                     fwCertifiedKey *cert_key)
{
    int rc = hvxSSL_Create(params, session, env, fd, async, client, callback, opaque, out, cert_key);
    if (rc == HVXSSL_OK)
        rc = hvxSSL_PrepareConnection(*out);
    if (rc != HVXSSL_OK) {
        hvxSSL_Destroy(*out);
        *out = nullptr;
        return rc;
    }
    _hvxSSL *conn = *out;
    if (fd == HVXSSL_BUFFERED_FD)
        return HVXSSL_OK;
    if (!async) {
        rc = negotiate_blocking(conn);
        if (rc != 0)
            *out = nullptr;
        return rc;
    }
    T_event_set_socket_e(env, fd, hvxSSL_AsyncNegotiateHandler, conn);
    conn->waits_readable = 1;
    hvxSSL_AsyncNegotiateHandler(fd, conn);
    return HVXSSL_OK;
}

int hvxSSL_Connect(_hvxSSLparams *params, hvxSSLsession *session, fwd_env *env, int fd, int async,
                   hvxSSL_conn_cb callback, void *opaque, _hvxSSL **out)
{
    return open_conn(params, session, env, fd, async, 1, callback, opaque, out, nullptr);
}

int hvxSSL_Accept(_hvxSSLparams *params, fwd_env *env, int fd, int async, hvxSSL_conn_cb callback,
                  void *opaque, _hvxSSL **out)
{
    return open_conn(params, nullptr, env, fd, async, 0, callback, opaque, out, nullptr);
}

int hvxSSL_AcceptC(_hvxSSLparams *params, fwd_env *env, int fd, int async, hvxSSL_conn_cb callback,
                   void *opaque, _hvxSSL **out, fwCertifiedKey *cert_key)
{
    return open_conn(params, nullptr, env, fd, async, 0, callback, opaque, out, cert_key);
}

int hvxSSL_Buffered_InitAccept(_hvxSSLparams *params, _hvxSSL **out, fwCertifiedKey *cert_key)
{
    return open_conn(params, nullptr, nullptr, HVXSSL_BUFFERED_FD, 0, 0, nullptr, nullptr, out, cert_key);
}

// The start of a buffered call: both out pointers are required and are
// cleared, then the incoming bytes are written where TLS reads them (a short
// write is logged and recorded, and the call goes on). 0, or the code.
static int take_input(_hvxSSL *conn, const void *in, int in_len, unsigned char **out, int *out_len,
                      const char *who)
{
    if (!out || !out_len) {
        SSL_DEBUG("%s: no outbuf", who);
        return HVXSSL_INTERNAL;
    }
    *out = nullptr;
    *out_len = 0;
    if (!conn || !conn->ssl || !conn->net_in)
        return HVXSSL_NO_SSL;
    if (!in || in_len <= 0)
        return 0;
    int rc = BIO_write(conn->net_in.get(), in, in_len);
    if (rc != in_len) {
        SSL_DEBUG("%s: BIO_write failed. Tried to write %d bytes. rc = %d", who, in_len, rc);
        hvxSSLherror_func(conn);
    }
    return 0;
}

// n bytes in a new buffer for the caller; false without memory.
static bool hand_out(const unsigned char *bytes, int n, unsigned char **out, int *out_len)
{
    *out = static_cast<unsigned char *>(malloc(static_cast<size_t>(n)));
    if (!*out)
        return false;
    memcpy(*out, bytes, static_cast<size_t>(n));
    *out_len = n;
    return true;
}

int hvxSSL_Buffered_Negotiate(_hvxSSL *conn, const void *in, int in_len, unsigned char **out, int *out_len)
{
    const char *who = "hvxSSL_Buffered_Negotiate";
    int rc = take_input(conn, in, in_len, out, out_len, who);
    if (rc != 0)
        return rc;
    int step = hvxssl__negotiate_step(conn);
    if (step != 0 && step != HVXSSL_SYNC_WOULD_BLOCK) {
        // The connection is closed, but the caller still holds it and
        // destroys it.
        SSL_shutdown(conn->ssl.get());
        return hvxssl__map_step_failure(step);
    }
    // What TLS wants to send goes out with the step's result.
    unsigned char chunk[kBufferedChunk];
    int n = BIO_read(conn->net_out.get(), chunk, sizeof chunk);
    if (n <= 0) {
        SSL_DEBUG("%s: BIO_read failed. rc = %d", who, n);
        hvxSSLherror_func(conn);
        return step;
    }
    SSL_DEBUG("%s: BIO_read returned with %d", who, n);
    if (!hand_out(chunk, n, out, out_len)) {
        SSL_DEBUG("%s: Unable to allocate outbuf", who);
        return HVXSSL_INTERNAL;
    }
    return step;
}

int hvxSSL_Buffered_Negotiate_Revised(_hvxSSL *conn, const void *in, int in_len, unsigned char **out,
                                      int *out_len)
{
    int rc = hvxSSL_Buffered_Negotiate(conn, in, in_len, out, out_len);
    if (rc == 0 && (hvxSSLparams_GetAuthFlags(conn->params.get()) & HVXSSL_AUTH_CRL) &&
        !(conn->flags & HVXSSL_FLAG_CRL_CHECKED))
        return HVXSSL_OK_NO_CRL;
    return rc;
}

int hvxSSL_Buffered_Read(_hvxSSL *conn, const void *in, int in_len, unsigned char **out, int *out_len)
{
    const char *who = "hvxSSL_Buffered_Read";
    int rc = take_input(conn, in, in_len, out, out_len, who);
    if (rc != 0)
        return rc;
    unsigned char plain[kBufferedChunk];
    int n = SSL_read(conn->ssl.get(), plain, sizeof plain);
    if (n < 1)
        return n;
    if (!hand_out(plain, n, out, out_len)) {
        SSL_DEBUG("%s: unable to allocate outbuf", who);
        return HVXSSL_INTERNAL;
    }
    return n;
}

void hvxSSL_FreeBuffer(unsigned char **buffer)
{
    if (!buffer)
        return;
    free(*buffer);
    *buffer = nullptr;
}
