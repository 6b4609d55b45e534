// The connection as the transport of an asynchronous connection: binding,
// the transport's entries, the end of the negotiation, and stopping TLS on
// a connection that goes on in clear.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/conn/internal/ssl_conn_states.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/verify/internal/ssl_verify_reason.h"
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "trust/validate/fwValidationRC.h"

// The negotiation time-out a connection starts with; a longer inactivity
// time-out of the bound connection replaces it after the first step.
static constexpr int kNegotiationTimeout = 60000;

static IOFuncs io_funcs = {hvxSSL_fwasync_read, hvxSSL_fwasync_write, nullptr, hvxSSL_fwasync_close,
                           hvxSSL_fwasync_pending};

IOFuncs *hvxSSL_Get_IOFuncs()
{
    return &io_funcs;
}

// Stores a failure's text on the connection and records it as the method's
// SSL error, so that the connection's end names what went wrong.
static int bind_failed(FwConn *fwconn, const _hvxSSL *conn, int code)
{
    const char *text = hvxSSL_GetErrorString(conn, code);
    fwasync_set_ssl_err_msg(fwconn, text);
    sic_set_errno(fwconn, SICAUTH_ERR_SSL, "%s", text);
    return code;
}

static void start_negotiation(void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    auto *fwconn = static_cast<FwConn *>(conn->opaque);
    T_event_set_socket_e(conn->env, conn->fd, hvxSSL_AsyncNegotiateHandler, conn);
    conn->waits_readable = 1;
    hvxSSL_AsyncNegotiateHandler(conn->fd, conn);
    // A failed first step ended the connection only on a later loop turn,
    // so both objects are still there.
    if (fwconn->timeout > kNegotiationTimeout)
        conn->timeout = fwconn->timeout;
}

void hvxssl__cancel_start(_hvxSSL *conn)
{
    T_event_desched_e(conn->env, start_negotiation, conn);
}

int hvxSSL_fwasync_init_connection_with_read_data(FwConn *fwconn, _hvxSSLparams *params,
                                                  hvxSSLsession *session, int client, int extra_flags,
                                                  fwCertifiedKey *cert_key, const void *pre_read,
                                                  int pre_read_len)
{
    if (!fwconn) {
        SSL_DEBUG("hvxSSL_fwasync_init_connection: no FwConn");
        return HVXSSL_NO_FWCONN;
    }
    if (fwconn->fd == 0)
        SSL_DEBUG("hvxSSL_fwasync_init_connection: FwConn->id == 0");
    _hvxSSL *conn = nullptr;
    int rc = hvxSSL_Create(params, session, fwconn->env, fwconn->fd, 1, client, hvxSSL_fwasync_connected,
                           fwconn, &conn, cert_key);
    if (rc != HVXSSL_OK)
        return bind_failed(fwconn, conn, rc);
    conn->bound_peer_addr = fwconn->peer_addr;
    conn->peer_addr = &conn->bound_peer_addr;
    conn->flags |= extra_flags;
    rc = hvxSSL_PrepareConnection_e(conn, pre_read, pre_read_len);
    if (rc != HVXSSL_OK) {
        SSL_DEBUG("hvxSSL_fwasync_init_connection: can't prepend connection");
        bind_failed(fwconn, conn, rc);
        hvxSSL_Destroy(conn);
        return rc;
    }
    if (fwasync_set_transport(fwconn, &io_funcs, conn, hvxSSL_fwasync_sslfree) != 0) {
        SSL_DEBUG("hvxSSL_fwasync_init_connection: can't set fwasync_set_transport");
        bind_failed(fwconn, conn, HVXSSL_FWCONN_ERROR);
        hvxSSL_Destroy(conn);
        return HVXSSL_FWCONN_ERROR;
    }
    // From here the object owns the socket: the connection's end closes it
    // through the transport's close entry.
    conn->flags |= HVXSSL_FLAG_OWN_SOCKET;
    fwasync_pause_async(fwconn);
    T_event_sched_e(fwconn->env, 0, start_negotiation, conn);
    return HVXSSL_OK;
}

int hvxSSL_fwasync_init_connection(FwConn *fwconn, _hvxSSLparams *params, hvxSSLsession *session, int client,
                                   int extra_flags, fwCertifiedKey *cert_key)
{
    return hvxSSL_fwasync_init_connection_with_read_data(fwconn, params, session, client, extra_flags,
                                                         cert_key, nullptr, 0);
}

int hvxSSL_fwasync_connect(FwConn *fwconn, _hvxSSLparams *params, hvxSSLsession *session)
{
    return hvxSSL_fwasync_init_connection(fwconn, params, session, 1, 0, nullptr);
}

int hvxSSL_fwasync_accept(FwConn *fwconn, _hvxSSLparams *params)
{
    return hvxSSL_fwasync_init_connection(fwconn, params, nullptr, 0, 0, nullptr);
}

int hvxSSL_fwasync_acceptC(FwConn *fwconn, _hvxSSLparams *params, fwCertifiedKey *cert_key)
{
    return hvxSSL_fwasync_init_connection(fwconn, params, nullptr, 0, 0, cert_key);
}

int hvxSSL_fwasync_accept_with_read_data(FwConn *fwconn, _hvxSSLparams *params, const void *bytes, int len)
{
    return hvxSSL_fwasync_init_connection_with_read_data(fwconn, params, nullptr, 0, 0, nullptr, bytes, len);
}

_hvxSSL *hvxSSL_fwasyncGetSSL(FwConn *fwconn)
{
    return static_cast<_hvxSSL *>(fwasync_get_transport_opaque(fwconn));
}

int hvxSSL_fwasync_connected(_hvxSSL *conn, void *opaque, int result)
{
    auto *fwconn = static_cast<FwConn *>(opaque);
    if (result >= 0 && conn) {
        fwasync_resume_async(fwconn);
        return result;
    }
    SSL_DEBUG("hvxSSL_fwasync_connected: no connections err %d", result);
    const char *text;
    std::string reason;
    if (conn && conn->validation_rc != 0) {
        fwconn->ssl_err_code = -49;
        text = fwValidationRC_GetString(conn->validation_rc);
        reason = conn->validation_reason;
    } else {
        fwconn->ssl_err_code = result;
        text = hvxSSL_GetErrorString(conn, result);
        // The peer's alert names no certificate; this side knows its own.
        const int alert = conn && result == HVXSSL_SSL_LIB && ERR_GET_LIB(conn->ssl_err) == ERR_LIB_SSL
                              ? ERR_GET_REASON(conn->ssl_err)
                              : 0;
        if (alert == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED || alert == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE)
            reason =
                hvxssl__own_validity_text(conn->ssl.get(), alert == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED);
    }
    fwasync_set_ssl_err_msg(fwconn, text);
    sic_set_errno(fwconn, SICAUTH_ERR_SSL, "%s", text);
    if (!reason.empty())
        sic_set_step_reason(fwconn, "%s", reason.c_str());
    fwasync_end_conn(fwconn);
    return HVXSSL_FWCONN_ERROR;
}

// While TLS is being stopped the only thing that may come is the peer's
// close notification; once it came, the socket is used directly.
static int wait_for_stop(_hvxSSL *conn, void *buffer, int size, const void *bytes, bool reading)
{
    unsigned char one;
    int rc = SSL_read(conn->ssl.get(), &one, 1);
    if (rc > 0) {
        SSL_DEBUG("hvxSSL_do_wait_for_stop: unexpected input (%d)", rc);
        return -1;
    }
    int reason = SSL_get_error(conn->ssl.get(), rc);
    if (SSL_get_shutdown(conn->ssl.get()) & SSL_RECEIVED_SHUTDOWN) {
        hvxssl__set_state(conn, hvxSSL_St_Stopped);
        return reading ? hvxSSL_Read(conn, buffer, size) : hvxSSL_Write(conn, bytes, size);
    }
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        hvxSSLherror_func(conn);
        return reading ? HVXSSL_RETRY_NEGOTIATE : hvxssl__plain_write(conn, bytes, size);
    }
    hvxSSLherror_func(conn);
    SSL_DEBUG("fwSSL_do_wait_for_stop: got error %d", reason);
    return -1;
}

// Why a read of the bound connection ended it, for the step the secure
// channel's record names: the peer's close notification, or the TLS
// library's refusal of what came (clear bytes, a broken record). A plain
// close or reset of the socket is left to the connection's end, which
// tells them apart.
static void note_read_end(_hvxSSL *conn, int rc)
{
    if (!conn || !conn->ssl || hvxssl__state_io(conn) == hvxssl__Io::socket || rc > 0 ||
        rc == HVXSSL_RETRY_NEGOTIATE)
        return;
    auto *fwconn = static_cast<FwConn *>(conn->opaque);
    if (rc == 0 && (SSL_get_shutdown(conn->ssl.get()) & SSL_RECEIVED_SHUTDOWN))
        sic_set_step_reason(fwconn, "the peer ended TLS with a close notification");
    else if (rc < 0 && conn->ssl_err != 0) {
        const char *reason = ERR_reason_error_string(conn->ssl_err);
        if (reason)
            sic_set_step_reason(fwconn, "TLS refused what the peer sent: %s", reason);
        else
            sic_set_step_reason(fwconn, "TLS refused what the peer sent (error %lu)", conn->ssl_err);
    }
}

int hvxSSL_fwasync_read(void *opaque, void *buffer, int size)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    if (conn && hvxssl__state_io(conn) == hvxssl__Io::wait_for_stop)
        return wait_for_stop(conn, buffer, size, nullptr, true);
    const int rc = hvxSSL_Read(conn, buffer, size);
    note_read_end(conn, rc);
    return rc;
}

int hvxSSL_fwasync_write(void *opaque, const void *bytes, int size)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    if (conn && hvxssl__state_io(conn) == hvxssl__Io::wait_for_stop)
        return wait_for_stop(conn, nullptr, size, bytes, false);
    return hvxSSL_Write(conn, bytes, size);
}

int hvxSSL_fwasync_close(void *opaque)
{
    SSL_DEBUG("hvxSSL_fwasync_close: start shutdown");
    hvxSSL_StartShutdown(static_cast<_hvxSSL *>(opaque));
    return 0;
}

int hvxSSL_fwasync_pending(void *opaque)
{
    return hvxSSL_InputPending(static_cast<_hvxSSL *>(opaque));
}

// The object frees itself at the end of its shutdown.
void hvxSSL_fwasync_sslfree(void *) {}

int hvxSSL_fwasync_stop(FwConn *fwconn)
{
    _hvxSSL *conn = hvxSSL_fwasyncGetSSL(fwconn);
    if (!conn)
        return -1;
    return hvxssl__run_call(
        conn, HVXSSL_CALL_STOP,
        [conn](const hvxssl__StateRow &) {
            int rc = SSL_shutdown(conn->ssl.get());
            if (rc < 0) {
                hvxSSLherror_func(conn);
                return rc;
            }
            hvxssl__set_state(conn, rc == 1 ? hvxSSL_St_Stopped : hvxSSL_St_WaitForStop);
            return 0;
        },
        [](const char *state) {
            SSL_DEBUG("hvxSSL_fwasync_stop: wrong state %s", state);
            return -1;
        });
}
