// The start with newer peers, the failure exit that tells the peer, and
// the TLS-failure close callback of the authentication methods.
#include "auth/frame/auth_exit.h"

#include "base/debug/debug_gate.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/peer/fwpeer.h"

// FRAME_DEBUG writes its line at debug level 0 of the debug gate.
#define FRAME_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The state the handler continues in after the address exchange.
constexpr int AUTH_AFTER_NAMES = 1;

bool auth_exchange_names_first(FwConn *conn, int *rc)
{
    // Versions compare as plain unsigned numbers, so any version at or above
    // AUTH_NAMES_PEER_VERSION takes the exchange; on false, *rc is left as the caller had it.
    if (conn->sic_version < AUTH_NAMES_PEER_VERSION)
        return false;
    *rc = conn_exchange_names(conn, AUTH_AFTER_NAMES);
    return true;
}

bool auth_require_names_peer(FwConn *conn)
{
    if (conn->sic_version >= AUTH_NAMES_PEER_VERSION)
        return true;
    FRAME_DEBUG("auth_require_names_peer: %d: peer version 0x%x is too old", conn->fd,
                unsigned(conn->sic_version));
    // auth_fail hands back the 0 passed in, so the comparison turns the recorded error into false.
    return auth_fail(conn, SICAUTH_ERR_PEER_VERSION, 0) != 0;
}

int auth_fail(FwConn *conn, int code, int rc)
{
    sic_set_errno(conn, code, "%s", sicauth_GetErrorString(code));
    return rc;
}

int fwd_auth_notok(FwConn *conn)
{
    // A null connection gives -1 before any line is written or state changed.
    if (!conn)
        return -1;
    // A record without addresses would print this host's own address.
    const char *peer = conn->sic_peer ? FwPeer_name(conn->sic_peer) : "unknown peer";
    TD_ERROR_LINE(0, "Authentication from %s failed", peer);
    // Handler and state change before the send, so once the integer goes out, the next call lands
    // in fwd_error's state 0, which returns 0 and closes.
    conn->handler = fwd_error;
    conn->value = 0;
    fwasync_conn_done_read(conn);
    if (fwasync_conn_send_int(conn, 0) < 0) {
        FRAME_DEBUG("fwd_auth_notok: %d: failed to send the failure", conn->fd);
        return -1;
    }
    return 1;
}

int fwd_error(FwConn *conn, void *, int)
{
    // Any state other than 0 only changes the debug line; both paths give 0.
    if (conn->value == 0)
        FRAME_DEBUG("fwd_error: %d: closing connection", conn->fd);
    else
        FRAME_DEBUG("fwd_error: %d: unknown state %d", conn->fd, conn->value);
    return 0;
}

int auth_return_to_channel(FwConn *conn, const char *who, const char *text, int fail_rc)
{
    // A failed return and a level with a null handler take the same error path, so the call below
    // never runs through a null pointer.
    if (fwasync_handler_return(conn) < 0 || !conn->handler) {
        FRAME_DEBUG("%s: %d: no handler to return to", who, conn->fd);
        if (!text)
            return auth_fail(conn, SICAUTH_ERR_INTERNAL, fail_rc);
        sic_set_errno(conn, SICAUTH_ERR_INTERNAL, "%s", text);
        return fail_rc;
    }
    // Null data and length 0: the secure channel's handler runs its current state without input.
    return conn->handler(conn, nullptr, 0);
}

void sic_auth_end_handler(FwConn *conn)
{
    if (!conn)
        return;
    sic_note_conn_end(conn);
    // The end is noted first either way; a null or empty error text records no error.
    if (conn->ssl_err_msg && *conn->ssl_err_msg)
        sic_set_errno(conn, SICAUTH_ERR_SSL, "%s", conn->ssl_err_msg);
}
